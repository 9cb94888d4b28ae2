#include "FtpSite.h"

#include "RemotePath.h"

namespace ftpdeploy {

FtpSite::FtpSite(FtpConnection& oConnection, RetryPolicy& oRetry, std::string cBase, bool bLists,
                 Listed fnListed)
    : _Connection(oConnection),
      _Retry(oRetry),
      _Base(std::move(cBase)),
      _Lists(bLists),
      _Listed(std::move(fnListed)) {}

Outcome FtpSite::inspect(const std::string& cPath, ServerFile& oFile) {
    oFile = ServerFile();
    if (const MlsdListing* oListing = _Listed(RemotePath::folderOf(cPath))) {
        const RemoteEntry* oEntry = oListing->find(RemotePath::leaf(cPath));
        if (oEntry == nullptr) {
            oFile._Kind = ServerFile::Kind::Missing;
        } else {
            oFile._Kind = oEntry->_Folder ? ServerFile::Kind::Folder : ServerFile::Kind::File;
            oFile._Size = oEntry->_Size;
            oFile._Time = oEntry->_Time;
        }
        return Outcome();
    }
    Outcome oOutcome = _Retry.run(_Connection, "check of " + cPath, [&] {
        return _Connection.stat(RemotePath::join(_Base, cPath), oFile._Size, oFile._Time);
    });
    if (oOutcome.ok()) {
        oFile._Kind = ServerFile::Kind::File;
    } else if (oOutcome.failure() == Failure::Rejected) {
        // Not there, or no plain file: not the one this tool left.
        oFile._Kind = ServerFile::Kind::Missing;
        return Outcome();
    }
    return oOutcome;
}

Outcome FtpSite::names(const std::string& cFolder, std::vector<std::string>& aNames) {
    std::string cRemote = RemotePath::join(_Base, cFolder);
    std::string cText;
    Outcome oOutcome = _Retry.run(_Connection, "listing of " + cFolder + "/", [&] {
        return _Lists ? _Connection.list(cRemote, cText) : _Connection.names(cRemote, aNames);
    });
    if (!oOutcome.ok()) {
        aNames.clear();
        return oOutcome;
    }
    if (_Lists) {
        aNames.clear();
        MlsdListing oListing;
        oListing.parse(cText);
        for (const auto& [cName, oEntry] : oListing.entries()) {
            aNames.push_back(cName);
        }
    }
    return oOutcome;
}

Outcome FtpSite::command(const std::string& cWhat, const std::string& cCommand) {
    std::vector<FtpReply> aReplies;
    return _Retry.run(_Connection, cWhat,
                      [&] { return _Connection.commands({cCommand}, aReplies); });
}

Outcome FtpSite::removeFile(const std::string& cPath) {
    return command("removal of " + cPath, "DELE " + RemotePath::join(_Base, cPath));
}

Outcome FtpSite::removeFolder(const std::string& cPath) {
    return command("removal of " + cPath + "/", "RMD " + RemotePath::join(_Base, cPath));
}

}  // namespace ftpdeploy
