#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "remote/RemoteSite.h"
#include "run/PublicationWork.h"

namespace ftpdeploy {

// The server's size and time of each file a run sent where the upload did
// not tell them, for the state file: a site that gave no time with the
// upload shows it in the folder's listing, one listing for all the files a
// folder received, and a file alone where its line has no exact time.
class UploadTimes {
public:
    // A folder's listing costs three or four commands in a row (EPSV, TYPE A,
    // MLSD, TYPE I before the next upload); asking for a file alone, one on
    // the upload's own connection. Up to this many files it costs no more
    // even over one connection.
    static constexpr std::size_t nFew = 3;

    // For each of aSend (indexes into oWork._Files): its folder receives no
    // more than nFew of them (SiteUpload::_FewInFolder).
    static std::vector<bool> fewInFolder(const PublicationWork& oWork,
                                         const std::vector<std::size_t>& aSend);
    // nZoneOffset: how far the listings are ahead of UTC. Not ok when a
    // connection broke; a stop signal ends it early.
    static Outcome read(RemoteSite& oSite, PublicationWork& oWork, std::int64_t nZoneOffset);
};

}  // namespace ftpdeploy
