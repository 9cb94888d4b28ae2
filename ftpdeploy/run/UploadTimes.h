#pragma once

#include <cstdint>

#include "remote/RemoteSite.h"
#include "run/PublicationWork.h"

namespace ftpdeploy {

// The server's size and time of each file a run sent where the upload did
// not tell them, for the state file: a site that gave no time with the
// upload shows it in the folder's listing, one listing for all the files a
// folder received, and a file alone where its line has no exact time.
class UploadTimes {
public:
    // nZoneOffset: how far the listings are ahead of UTC. Not ok when a
    // connection broke; a stop signal ends it early.
    static Outcome read(RemoteSite& oSite, PublicationWork& oWork, std::int64_t nZoneOffset);
};

}  // namespace ftpdeploy
