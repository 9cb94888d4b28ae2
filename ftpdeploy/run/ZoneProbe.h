#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "local/SourceFile.h"
#include "plan/SendPlan.h"
#include "remote/RemoteSite.h"

namespace ftpdeploy {

// What a listing in the server's local time is off by, and the file asked
// about to learn it.
struct ZoneSample {
    // Seconds ahead of UTC; 0 for none found.
    std::int64_t _Offset = 0;
    // Which of the candidates was asked about alone, and what the server said.
    std::optional<std::size_t> _At;
    ServerFile _Server;
};

// A listing in the server's local time (IIS-style servers) has every time
// off by the zone. The listings show it where every file shows the same
// shift; else the first file to be checked anyway, listed to the minute, is
// asked about alone, and its exact time against the listed one shows it.
class ZoneProbe {
public:
    // aCandidates: indexes into aFiles of the files to be checked, in order.
    static ZoneSample take(RemoteSite& oSite, const std::vector<SourceFile>& aFiles,
                           const Inventory& oInventory, const StateFile& oState, bool bSetsTimes,
                           const std::vector<std::size_t>& aCandidates);
};

}  // namespace ftpdeploy
