/*
 * Decides which sent files lie in folders that receive only a few, and fills in the server's size
 * and time for sent files that have none. For the second task, read groups those files by folder
 * and gives the pool one job per folder. Each job runs readFolder, which lists the folder and asks
 * about a file alone where the listing leaves something out. Results go straight into the FileWork
 * entries, and the jobs share just the first failure, kept under a mutex.
 */
#include "run/UploadTimes.h"

#include <map>
#include <mutex>
#include <vector>

#include "base/RemotePath.h"
#include "platform/StopSignal.h"

namespace ftpdeploy {

std::vector<bool> UploadTimes::fewInFolder(const PublicationWork& oWork,
                                           const std::vector<std::size_t>& aSend) {
    std::map<std::string, std::size_t> aCounts;
    std::vector<std::string> aFolders;
    aFolders.reserve(aSend.size());
    for (std::size_t nIndex : aSend) {
        aFolders.push_back(RemotePath::folderOf(oWork.fileOf(oWork._Files[nIndex])._Path));
        ++aCounts[aFolders.back()];
    }
    std::vector<bool> aFew;
    aFew.reserve(aSend.size());
    // A folder's count is final only after all indexes are counted, hence this second pass. With
    // nFew at 3, four files in one folder and one in another give four times false and once true,
    // in the order of aSend.
    for (const std::string& cFolder : aFolders) {
        aFew.push_back(aCounts[cFolder] <= nFew);
    }
    return aFew;
}

Outcome UploadTimes::read(SitePool& oPool, PublicationWork& oWork, std::int64_t nZoneOffset,
                          const Before& fnBefore) {
    std::map<std::string, std::vector<FileWork*>> aByFolder;
    for (FileWork& oFileWork : oWork._Files) {
        if (oFileWork._Sent && !oFileWork._ServerTime) {
            aByFolder[RemotePath::folderOf(oWork.fileOf(oFileWork)._Path)].push_back(&oFileWork);
        }
    }
    // The pool hands out jobs by number, which a map cannot look up. The pointers stay good
    // because aByFolder is not changed any more.
    std::vector<const std::pair<const std::string, std::vector<FileWork*>>*> aFolders;
    for (const auto& oFolder : aByFolder) {
        aFolders.push_back(&oFolder);
    }
    std::mutex oGuard;
    Outcome oBroken;
    // Each folder's files are its own: the sites write no entry another reads.
    oPool.run(
        aFolders.size(),
        [&](RemoteSite& oSite, std::size_t nAt) {
            {
                // The lock covers this check alone; held during the transfer, it would make the
                // sites wait for each other.
                std::lock_guard<std::mutex> oLock(oGuard);
                if (!oBroken.ok() || StopSignal::received() != 0) {
                    return Outcome(Failure::NotTried, "not tried");
                }
            }
            if (fnBefore) {
                fnBefore(oSite);
            }
            return readFolder(oSite, aFolders[nAt]->first, aFolders[nAt]->second, oWork,
                              nZoneOffset);
        },
        [&](std::size_t, const Outcome& oOutcome) {
            std::lock_guard<std::mutex> oLock(oGuard);
            // Jobs skipped after a break report NotTried, which must not pass for the cause. The
            // first real failure is kept.
            if (!oOutcome.ok() && oOutcome.failure() != Failure::NotTried && oBroken.ok()) {
                oBroken = oOutcome;
            }
        },
        0);
    return oBroken;
}

Outcome UploadTimes::readFolder(RemoteSite& oSite, const std::string& cFolder,
                                const std::vector<FileWork*>& aSent, const PublicationWork& oWork,
                                std::int64_t nZoneOffset) {
    Inventory oAfter;
    SiteListing& oListing = oAfter._Listings[cFolder];
    Outcome oOutcome = oSite.list(cFolder, oListing);
    if (!oOutcome.ok()) {
        // Unrecorded times only cost the next run a send.
        return oOutcome.failure() == Failure::Rejected ? Outcome() : oOutcome;
    }
    // Listed times ahead of UTC by 3600 seconds are moved back by 3600.
    oListing.shift(-nZoneOffset);
    for (FileWork* pWork : aSent) {
        if (StopSignal::received() != 0) {
            break;
        }
        const SourceFile& oFile = oWork.fileOf(*pWork);
        ServerFile oServer = oAfter.file(oFile._Path);
        // A listing line without an exact time: the file's own.
        Outcome oFound;
        if (oServer._Kind != ServerFile::Kind::File || !oServer._Size || !oServer._Time) {
            oFound = oSite.inspect(oFile._Path, oServer);
            // A refusal concerns this one file and the loop goes on. Any other failure ends the
            // folder, and files already done keep their values.
            if (!oFound.ok() && oFound.failure() != Failure::Rejected) {
                return oFound;
            }
        }
        // Another size means someone wrote the file since: it stays unrecorded.
        if (oFound.ok() && oServer._Kind == ServerFile::Kind::File &&
            oServer._Size == oFile._Size) {
            pWork->_ServerSize = oServer._Size;
            pWork->_ServerTime = oServer._Time;
        }
    }
    return Outcome();
}

}  // namespace ftpdeploy
