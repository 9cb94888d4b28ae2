#include "FtpSite.h"

#include "RemotePath.h"
#include "TextLines.h"

namespace ftpdeploy {

namespace {

std::string parentOf(const std::string& cPath) {
    std::size_t nSlash = cPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : cPath.substr(0, nSlash);
}

std::string leafOf(const std::string& cPath) {
    std::size_t nSlash = cPath.rfind('/');
    return nSlash == std::string::npos ? cPath : cPath.substr(nSlash + 1);
}

}  // namespace

FtpSite::FtpSite(FtpConnection& oConnection, RetryPolicy& oRetry, std::string cBase, bool bLists,
                 Listed fnListed)
    : _Connection(oConnection),
      _Retry(oRetry),
      _Base(std::move(cBase)),
      _Lists(bLists),
      _Listed(std::move(fnListed)) {}

Outcome FtpSite::inspect(const std::string& cPath, ServerFile& oFile) {
    oFile = ServerFile();
    if (const MlsdListing* oListing = _Listed(parentOf(cPath))) {
        const RemoteEntry* oEntry = oListing->find(leafOf(cPath));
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
        return _Lists ? _Connection.list(cRemote, cText) : _Connection.names(cRemote, cText);
    });
    aNames.clear();
    if (!oOutcome.ok()) {
        return oOutcome;
    }
    if (_Lists) {
        MlsdListing oListing;
        oListing.parse(cText);
        for (const auto& [cName, oEntry] : oListing.entries()) {
            aNames.push_back(cName);
        }
        return oOutcome;
    }
    for (const std::string& cLine : TextLines::split(cText)) {
        // Some servers give each name with its folder.
        std::string cName = leafOf(cLine);
        if (!cName.empty() && cName != "." && cName != "..") {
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
