#include "remote/SftpSite.h"

#include <chrono>

#include "base/RemotePath.h"
#include "remote/ListReply.h"

namespace ftpdeploy {

SftpSite::SftpSite(std::unique_ptr<SftpConnection> oConnection, const SiteSettings& oSettings,
                   bool bSpare)
    : _Connection(std::move(oConnection)),
      _Settings(oSettings),
      _Channel(*_Connection),
      _Spare(bSpare) {}

std::string SftpSite::shown(const std::string& cPath, bool bFolder) const {
    return _Settings.shown(cPath, bFolder);
}

std::string SftpSite::absolute(const std::string& cPath) const {
    return _Settings.absolute(cPath);
}

Outcome SftpSite::retried(const std::string& cWhat, const std::function<Outcome()>& fnRequest) {
    Outcome oFirst = fnRequest();
    if (_Spare && !_Connection->hasLoggedIn()) {
        return oFirst;
    }
    return _Settings._Retry->run([this] { _Connection->renew(); }, cWhat, fnRequest, oFirst);
}

Outcome SftpSite::command(const std::string& cWhat, const std::vector<std::string>& aCommands) {
    return retried(cWhat, [&] { return _Connection->commands(aCommands); });
}

Outcome SftpSite::list(const std::string& cFolder, SiteListing& oListing) {
    std::string cText;
    Outcome oOutcome = retried("listing of " + shown(cFolder, true),
                               [&] { return _Connection->list(absolute(cFolder), cText); });
    if (!oOutcome.ok()) {
        oListing = SiteListing();
        return oOutcome;
    }
    std::int64_t nNow = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    oListing = ListReply::listing(cText, nNow);
    return oOutcome;
}

Outcome SftpSite::inspect(const std::string& cPath, ServerFile& oFile) {
    oFile = ServerFile();
    return inspected(retried("check of " + shown(cPath, false), [&] {
        return _Connection->stat(absolute(cPath), oFile._Size, oFile._Time);
    }), oFile);
}

Outcome SftpSite::makeFolder(const std::string& cFolder, bool bParents, bool& bMade) {
    bMade = false;
    std::string cRemote = absolute(cFolder);
    if (cRemote == "/") {
        return Outcome();
    }
    std::string cWhat = "folder " + shown(cFolder, true);
    // SFTP refuses an existing folder as it refuses anything else: only a
    // look after a refusal tells whether it is there.
    Outcome oOutcome = command(cWhat, {SftpChannel::commandLine("mkdir", cRemote)});
    if (oOutcome.failure() == Failure::Rejected && bParents) {
        std::vector<std::string> aCommands;
        for (std::size_t nSlash = cRemote.find('/', 1); nSlash != std::string::npos;
             nSlash = cRemote.find('/', nSlash + 1)) {
            aCommands.push_back("*" + SftpChannel::commandLine("mkdir", cRemote.substr(0, nSlash)));
        }
        aCommands.push_back(SftpChannel::commandLine("mkdir", cRemote));
        oOutcome = command(cWhat, aCommands);
    }
    if (oOutcome.ok()) {
        bMade = true;
        return oOutcome;
    }
    if (oOutcome.failure() != Failure::Rejected) {
        return oOutcome;
    }
    bool bThere = false;
    Outcome oLook = hasFolder(cFolder, bThere);
    if (!oLook.ok()) {
        return oLook;
    }
    return bThere ? Outcome() : oOutcome;
}

Outcome SftpSite::makeNewFolder(const std::string& cFolder) {
    return command("folder " + shown(cFolder, true), {SftpChannel::commandLine("mkdir", absolute(cFolder))});
}

Outcome SftpSite::hasFolder(const std::string& cFolder, bool& bThere) {
    std::string cIgnored;
    Outcome oOutcome = retried("folder " + shown(cFolder, true),
                               [&] { return _Connection->list(absolute(cFolder), cIgnored); });
    bThere = oOutcome.ok();
    return oOutcome.failure() == Failure::Rejected ? Outcome() : oOutcome;
}

Outcome SftpSite::put(const SiteUpload& oUpload, SiteFile& oPut) {
    oPut = SiteFile();
    UploadTries oTries;
    oTries._Job._Final = absolute(oUpload._Path);
    oTries._Job._Temporary = _Settings._Names->upload(RemotePath::parent(oTries._Job._Final));
    Outcome oOutcome = retried(shown(oUpload._Path, false), [&] {
        return oTries.attempt(*_Connection, *_Settings._Replace, _Channel, oUpload, _Spare);
    });
    _Connection->watch(nullptr);
    oPut._Resent = oTries._Point.resent();
    oPut._TriedAgain = oTries._Point.triedAgain();
    if (oOutcome.ok()) {
        oPut._Size = oUpload._Local.empty() ? oUpload._Text.size() : oUpload._Size;
        if (oUpload._Time != 0) {
            oPut._Time = oUpload._Time;
        }
    }
    return oOutcome;
}

Outcome SftpSite::write(const std::string& cPath, const std::string& cText) {
    return retried(shown(cPath, false),
                   [&] { return _Connection->upload(absolute(cPath), {}, cText, {}); });
}

Outcome SftpSite::read(const std::string& cPath, std::string& cText) {
    return retried(shown(cPath, false), [&] { return _Connection->download(absolute(cPath), cText); });
}

Outcome SftpSite::rename(const std::string& cFrom, const std::string& cTo) {
    return command("renaming of " + shown(cFrom, false),
                   {SftpChannel::commandLine("rename", absolute(cFrom), absolute(cTo))});
}

Outcome SftpSite::removeFile(const std::string& cPath) {
    return command("removal of " + shown(cPath, false), {SftpChannel::commandLine("rm", absolute(cPath))});
}

Outcome SftpSite::removeFolder(const std::string& cPath) {
    return command("removal of " + shown(cPath, true), {SftpChannel::commandLine("rmdir", absolute(cPath))});
}

}  // namespace ftpdeploy
