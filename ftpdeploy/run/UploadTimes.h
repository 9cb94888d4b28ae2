#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "remote/RemoteSite.h"
#include "run/PublicationWork.h"
#include "run/SitePool.h"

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

    // Called on a site before each folder it reads (the lock's refresh).
    using Before = std::function<void(RemoteSite&)>;
    // The folders over the sites of oPool that are still logged in, at once.
    // nZoneOffset: how far the listings are ahead of UTC. Not ok when a
    // connection broke; a stop signal ends it early.
    static Outcome read(SitePool& oPool, PublicationWork& oWork, std::int64_t nZoneOffset,
                        const Before& fnBefore = {});

private:
    // One folder's files; a folder the server will not list stays unrecorded.
    static Outcome readFolder(RemoteSite& oSite, const std::string& cFolder,
                              const std::vector<FileWork*>& aSent, const PublicationWork& oWork,
                              std::int64_t nZoneOffset);
};

}  // namespace ftpdeploy
