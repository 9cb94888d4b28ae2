#include "remote/SftpSite.h"

#include "base/RemotePath.h"

namespace ftpdeploy {

SftpSite::SftpSite(std::unique_ptr<SftpConnection> oConnection, const SiteSettings& oSettings,
                   bool bSpare)
    : ConnectionSite(std::move(oConnection), oSettings, bSpare), _Channel(*_Connection) {}

std::vector<std::string> SftpSite::commandsOf(Verb nVerb, const std::string& cPath,
                                              const std::string& cTo) const {
    switch (nVerb) {
    case Verb::MakeFolder:
        return {SftpChannel::commandLine("mkdir", cPath)};
    case Verb::Rename:
        return {SftpChannel::commandLine("rename", cPath, cTo)};
    case Verb::RemoveFile:
        return {SftpChannel::commandLine("rm", cPath)};
    case Verb::RemoveFolder:
        return {SftpChannel::commandLine("rmdir", cPath)};
    }
    return {};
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
    oListing = longListing(cText);
    return oOutcome;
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

Outcome SftpSite::hasFolder(const std::string& cFolder, bool& bThere) {
    std::string cIgnored;
    Outcome oOutcome = retried("folder " + shown(cFolder, true),
                               [&] { return _Connection->list(absolute(cFolder), cIgnored); });
    bThere = oOutcome.ok();
    return oOutcome.failure() == Failure::Rejected ? Outcome() : oOutcome;
}

Outcome SftpSite::put(const SiteUpload& oUpload, SiteFile& oPut) {
    oPut = SiteFile();
    UploadTries oTries = triesOf(oUpload);
    Outcome oOutcome = sendTries(oUpload, oTries, _Channel, oPut);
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

}  // namespace ftpdeploy
