#pragma once

#include <string>
#include <vector>

#include "plan/SiteListing.h"
#include "plan/StateFile.h"

namespace ftpdeploy {

// How far a run may rely on the state file it found in its destination: its
// entries, whether it names this destination (so that what left the source
// may be removed), and the notes that say what it cannot be trusted for.
// No I/O: the run reads the file and hands over what it got.
struct StateTrust {
    StateFile _State;
    // As it was read: a next state file of the same text is not written.
    std::string _Text;
    // It names this destination, or there is none yet: removal may go on.
    bool _Owned = false;
    // Whole lines for the console.
    std::vector<std::string> _Notes;

    // A complete listing of the destination that shows the lock shows dot
    // names: without the state file in it, there is none to read.
    static bool surelyAbsent(const SiteListing* pDestination);
    // None yet: this tool published nothing there that it could remove.
    static StateTrust none();
    // cText, read from the destination cWhere ("host path"). bSetsTimes:
    // the server keeps given times, so that only the removals need the file.
    static StateTrust read(std::string cText, const std::string& cWhere, bool bSetsTimes);
    // A file too large to be a state file; cWhy says so.
    static StateTrust oversized(const std::string& cWhy, bool bSetsTimes);
};

}  // namespace ftpdeploy
