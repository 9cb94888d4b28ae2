#include "remote/FtpSite.h"

#include "base/FtpTime.h"
#include "base/RemotePath.h"
#include "remote/MlsdReply.h"

namespace ftpdeploy {

namespace {

// The time in a "213 20200102030405" reply to MDTM.
std::optional<std::int64_t> timeOfReply(const std::vector<FtpReply>& aReplies) {
    if (aReplies.empty() || aReplies.back()._Code != 213) {
        return std::nullopt;
    }
    std::string cText = aReplies.back().line();
    std::int64_t nTime = 0;
    if (cText.size() < 4 || !FtpTime::parse(cText.substr(4), nTime)) {
        return std::nullopt;
    }
    return nTime;
}

}  // namespace

FtpSite::FtpSite(std::unique_ptr<FtpConnection> oConnection, const SiteSettings& oSettings,
                 bool bSpare)
    : ConnectionSite(std::move(oConnection), oSettings, bSpare),
      _Channel(*_Connection, oSettings._SetsTimes) {}

std::vector<std::string> FtpSite::commandsOf(Verb nVerb, const std::string& cPath,
                                             const std::string& cTo) const {
    switch (nVerb) {
    case Verb::MakeFolder:
        return {"MKD " + cPath};
    case Verb::Rename:
        return {"RNFR " + cPath, "RNTO " + cTo};
    case Verb::RemoveFile:
        return {"DELE " + cPath};
    case Verb::RemoveFolder:
        return {"RMD " + cPath};
    }
    return {};
}

Outcome FtpSite::command(const std::string& cWhat, const std::vector<std::string>& aCommands) {
    std::vector<FtpReply> aReplies;
    return command(cWhat, aCommands, aReplies);
}

Outcome FtpSite::command(const std::string& cWhat, const std::vector<std::string>& aCommands,
                         std::vector<FtpReply>& aReplies) {
    // Sent as commands that may fail: libcurl closes the connection after a
    // refused one, and a refusal here is an answer, not a broken connection.
    std::vector<std::string> aMayFail;
    for (const std::string& cCommand : aCommands) {
        aMayFail.push_back(cCommand.rfind('*', 0) == 0 ? cCommand : "*" + cCommand);
    }
    return retried(cWhat, [&] {
        Outcome oOutcome = _Connection->commands(aMayFail, aReplies);
        if (!oOutcome.ok()) {
            return oOutcome;
        }
        for (const FtpReply& oReply : aReplies) {
            if (oReply._Code >= 400) {
                return Outcome::refused(oReply._Code, oReply.text());
            }
        }
        return oOutcome;
    });
}

Outcome FtpSite::list(const std::string& cFolder, SiteListing& oListing) {
    std::string cRemote = absolute(cFolder);
    std::string cText;
    bool bMlsd = _Settings._Lists;
    Outcome oOutcome = retried("listing of " + shown(cFolder, true), [&] {
        if (bMlsd) {
            return _Connection->list(cRemote, cText);
        }
        // vsftpd hides dot names without -a; not yet known to be refused, it is tried first.
        if (!_Connection->listAllRefused().load()) {
            Outcome oAll = _Connection->listLong(cRemote, true, cText);
            if (oAll.failure() != Failure::Rejected) {
                return oAll;
            }
            // pyftpdlib and IIS take -a for a name.
            _Connection->listAllRefused() = true;
        }
        return _Connection->listLong(cRemote, false, cText);
    });
    if (!oOutcome.ok()) {
        oListing = SiteListing();
        return oOutcome;
    }
    oListing = bMlsd ? MlsdReply::listing(cText) : longListing(cText);
    return oOutcome;
}

Outcome FtpSite::makeFolder(const std::string& cFolder, bool bParents, bool& bMade) {
    bMade = false;
    std::string cRemote = absolute(cFolder);
    std::vector<std::string> aCommands;
    if (bParents) {
        for (std::size_t nSlash = cRemote.find('/', 1); nSlash != std::string::npos;
             nSlash = cRemote.find('/', nSlash + 1)) {
            aCommands.push_back("*MKD " + cRemote.substr(0, nSlash));
        }
    }
    std::vector<FtpReply> aReplies;
    std::string cWhat = "folder " + shown(cFolder, true);
    std::string cRefusal;
    if (cRemote != "/") {
        aCommands.push_back("*MKD " + cRemote);
        Outcome oOutcome =
            retried(cWhat, [&] { return _Connection->commands(aCommands, aReplies); });
        if (!oOutcome.ok()) {
            return oOutcome;
        }
        if (aReplies.size() == aCommands.size() && aReplies.back()._Code == 257) {
            // Made now: nothing else can be there.
            bMade = true;
            return oOutcome;
        }
        cRefusal = aReplies.empty() ? std::string("no reply") : aReplies.back().text();
    }
    // Not made: it must be there already, as a folder.
    Outcome oOutcome =
        retried(cWhat, [&] { return _Connection->commands({"*CWD " + cRemote}, aReplies); });
    if (!oOutcome.ok()) {
        return oOutcome;
    }
    if (aReplies.empty() || aReplies.back()._Code >= 400) {
        // The refusal of MKD says why; the one of CWD only that it is no folder.
        std::string cWords = !cRefusal.empty()  ? cRefusal
                             : aReplies.empty() ? std::string("no reply")
                                                : aReplies.back().text();
        return Outcome(Failure::Rejected, Outcome::serverSays(cWords));
    }
    return oOutcome;
}

Outcome FtpSite::hasFolder(const std::string& cFolder, bool& bThere) {
    std::vector<FtpReply> aReplies;
    Outcome oOutcome = command("folder " + shown(cFolder, true), {"CWD " + absolute(cFolder)}, aReplies);
    bThere = oOutcome.ok();
    return oOutcome.failure() == Failure::Rejected ? Outcome() : oOutcome;
}

Outcome FtpSite::put(const SiteUpload& oUpload, SiteFile& oPut) {
    oPut = SiteFile();
    UploadTries oTries = triesOf(oUpload);
    const std::string& cFinal = oTries._Job._Final;
    std::string cLeaf = RemotePath::leaf(cFinal);
    // Pure-FTPd keeps "name " as "name_", IIS "name." as "name".
    bool bOddEnd = !cLeaf.empty() && (cLeaf.back() == ' ' || cLeaf.back() == '.');
    // One command on this connection, where its folder's listing would be
    // three or four in a row on the first after the sends.
    bool bAlone = _Settings._ListsOne && !_Settings._SetsTimes && oUpload._FewInFolder;
    if (bAlone) {
        // Also shows that the file is there under its name.
        oTries._Job._Follow = {"*MLST " + cFinal};
    } else if (!_Settings._SetsTimes && !_Settings._Lists) {
        // The server's own time for the file, for the next run to compare with;
        // it also shows that the file is there under its name. A server that
        // lists exact times gives them for the whole folder after its uploads.
        oTries._Job._Follow = {"*MDTM " + cFinal};
    } else if (bOddEnd) {
        oTries._Job._Follow = {"*SIZE " + cFinal};
    }
    Outcome oOutcome = sendTries(oUpload, oTries, _Channel, oPut);
    const std::vector<FtpReply>& aReplies = _Channel.replies();
    if (oOutcome.ok() && !oTries._Job._Follow.empty() && !aReplies.empty() &&
        aReplies.back()._Code == 550) {
        return renamedByServer(oUpload, cLeaf);
    }
    if (!oOutcome.ok()) {
        return oOutcome;
    }
    oPut._Size = oUpload._Local.empty() ? oUpload._Text.size() : oUpload._Size;
    if (_Settings._SetsTimes && oUpload._Time != 0) {
        oPut._Time = oUpload._Time;
    } else if (!bAlone) {
        oPut._Time = timeOfReply(aReplies);
    } else if (std::optional<RemoteEntry> oListed =
                   aReplies.empty() ? std::nullopt : MlsdReply::file(aReplies.back())) {
        // Another size: someone wrote the file since, and its time is not this upload's.
        oPut._Time = oListed->_Size == oPut._Size ? oListed->_Time : std::nullopt;
        oPut._Size = oListed->_Size;
        oPut._AsListed = true;
    }
    return oOutcome;
}

Outcome FtpSite::renamedByServer(const SiteUpload& oUpload, const std::string& cLeaf) {
    // The rename went through, yet nothing has the name: the server chose another.
    auto fnStem = [](std::string_view cName) {
        while (!cName.empty() && std::string(" ._~").find(cName.back()) != std::string::npos) {
            cName.remove_suffix(1);
        }
        return cName;
    };
    std::string cFolder = RemotePath::folderOf(oUpload._Path);
    SiteListing oListing;
    std::string cOther;
    if (list(cFolder, oListing).ok()) {
        for (const auto& [cName, oEntry] : oListing.entries()) {
            if (cName != cLeaf && fnStem(cName) == fnStem(cLeaf) && oEntry._Kind == SiteEntry::Kind::File) {
                cOther = cName;
            }
        }
    }
    std::string cShown = cFolder.empty() ? cOther : cFolder + "/" + cOther;
    return Outcome(Failure::Rejected,
                   cOther.empty() ? std::string("the server did not keep it under its name")
                                  : "the server keeps it as \"" + cShown + "\", not under its own name");
}

Outcome FtpSite::logIn() {
    return retried("login", [&] { return _Connection->logIn(); });
}

Outcome FtpSite::write(const std::string& cPath, const std::string& cText) {
    std::vector<FtpReply> aReplies;
    return retried(shown(cPath, false), [&] { return _Connection->upload(absolute(cPath), {}, cText, {}, aReplies); });
}

}  // namespace ftpdeploy
