#include "run/UploadTimes.h"

#include <map>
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
    for (const std::string& cFolder : aFolders) {
        aFew.push_back(aCounts[cFolder] <= nFew);
    }
    return aFew;
}

Outcome UploadTimes::read(RemoteSite& oSite, PublicationWork& oWork, std::int64_t nZoneOffset) {
    std::map<std::string, std::vector<FileWork*>> aByFolder;
    for (FileWork& oFileWork : oWork._Files) {
        if (oFileWork._Sent && !oFileWork._ServerTime) {
            aByFolder[RemotePath::folderOf(oWork.fileOf(oFileWork)._Path)].push_back(&oFileWork);
        }
    }
    for (const auto& [cFolder, aSent] : aByFolder) {
        if (StopSignal::received() != 0) {
            break;
        }
        Inventory oAfter;
        SiteListing& oListing = oAfter._Listings[cFolder];
        Outcome oOutcome = oSite.list(cFolder, oListing);
        if (!oOutcome.ok()) {
            if (oOutcome.failure() != Failure::Rejected) {
                return oOutcome;
            }
            // Unrecorded times only cost the next run a send.
            continue;
        }
        oListing.shift(-nZoneOffset);
        for (FileWork* pWork : aSent) {
            const SourceFile& oFile = oWork.fileOf(*pWork);
            ServerFile oServer = oAfter.file(oFile._Path);
            // A listing line without an exact time: the file's own.
            if (oServer._Kind != ServerFile::Kind::File || !oServer._Size || !oServer._Time) {
                oOutcome = oSite.inspect(oFile._Path, oServer);
                if (!oOutcome.ok() && oOutcome.failure() != Failure::Rejected) {
                    return oOutcome;
                }
            }
            // Another size means someone wrote the file since: it stays unrecorded.
            if (oOutcome.ok() && oServer._Kind == ServerFile::Kind::File &&
                oServer._Size == oFile._Size) {
                pWork->_ServerSize = oServer._Size;
                pWork->_ServerTime = oServer._Time;
            }
        }
    }
    return Outcome();
}

}  // namespace ftpdeploy
