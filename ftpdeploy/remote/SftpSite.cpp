#include "remote/SftpSite.h"

#include <chrono>

#include "base/FtpTime.h"
#include "base/RemotePath.h"
#include "remote/ListReply.h"

namespace ftpdeploy {

namespace {

std::string commandLine(const char* cVerb, const std::string& cPath) {
    return std::string(cVerb) + " " + SftpConnection::quoted(cPath);
}

std::string commandLine(const char* cVerb, const std::string& cFrom, const std::string& cTo) {
    return commandLine(cVerb, cFrom) + " " + SftpConnection::quoted(cTo);
}

}  // namespace

SftpSite::SftpSite(std::unique_ptr<SftpConnection> oConnection, const SiteSettings& oSettings,
                   bool bSpare)
    : _Connection(std::move(oConnection)), _Settings(oSettings), _Spare(bSpare) {}

std::string SftpSite::commandTime(std::int64_t nTime) {
    std::string cText = FtpTime::format(nTime);
    return cText.substr(0, 8) + " " + cText.substr(8, 2) + ":" + cText.substr(10, 2) + ":" +
           cText.substr(12, 2) + " GMT";
}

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
    Outcome oOutcome = command(cWhat, {commandLine("mkdir", cRemote)});
    if (oOutcome.failure() == Failure::Rejected && bParents) {
        std::vector<std::string> aCommands;
        for (std::size_t nSlash = cRemote.find('/', 1); nSlash != std::string::npos;
             nSlash = cRemote.find('/', nSlash + 1)) {
            aCommands.push_back("*" + commandLine("mkdir", cRemote.substr(0, nSlash)));
        }
        aCommands.push_back(commandLine("mkdir", cRemote));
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
    return command("folder " + shown(cFolder, true), {commandLine("mkdir", absolute(cFolder))});
}

Outcome SftpSite::hasFolder(const std::string& cFolder, bool& bThere) {
    std::string cIgnored;
    Outcome oOutcome = retried("folder " + shown(cFolder, true),
                               [&] { return _Connection->list(absolute(cFolder), cIgnored); });
    bThere = oOutcome.ok();
    return oOutcome.failure() == Failure::Rejected ? Outcome() : oOutcome;
}

Outcome SftpSite::intoPlace(UploadTries& oTries) {
    Outcome oOutcome = _Connection->commands({commandLine("rename", oTries._Temporary, oTries._Final)});
    if (oOutcome.ok() && !oTries._Aside.empty()) {
        Outcome oDropped = _Connection->commands({commandLine("rm", oTries._Aside)});
        if (oDropped.ok()) {
            oTries._Aside.clear();
        }
    }
    return oOutcome;
}

Outcome SftpSite::replace(UploadTries& oTries) {
    if (oTries._Aside.empty()) {
        std::string cAside = _Settings._Names->aside(oTries._Final);
        Outcome oAside = _Connection->commands({commandLine("rename", oTries._Final, cAside)});
        if (oAside.passing()) {
            return oAside;
        }
        if (oAside.ok()) {
            oTries._Aside = cAside;
        }
        // Refused: no old file to move, the final name is free.
    }
    Outcome oOutcome = intoPlace(oTries);
    if (oOutcome.ok() || oOutcome.passing()) {
        return oOutcome;
    }
    std::string cWhy = oOutcome.message();
    if (oTries._Aside.empty()) {
        return Outcome(Failure::Rejected, "cannot rename it into place (" + cWhy + ")");
    }
    Outcome oBack = _Connection->commands({commandLine("rename", oTries._Aside, oTries._Final)});
    if (oBack.ok()) {
        oTries._Aside.clear();
        return Outcome(Failure::Rejected,
                       "cannot rename it into place (" + cWhy + "); the old file is back in place");
    }
    return Outcome(Failure::Rejected, "cannot rename it into place (" + cWhy +
                                          ") nor the old file back (" + oBack.message() +
                                          "): the old file is at " + oTries._Aside);
}

Outcome SftpSite::checkSize(const UploadTries& oTries, const SiteUpload& oUpload) {
    std::optional<std::uint64_t> nSize;
    std::optional<std::int64_t> nTime;
    Outcome oOutcome = _Connection->stat(oTries._Temporary, nSize, nTime);
    return ResumePoint::checked(oOutcome, nSize, oUpload._Size);
}

Outcome SftpSite::attempt(UploadTries& oTries, const SiteUpload& oUpload) {
    Outcome oOutcome;
    if (!oTries._Aside.empty()) {
        // An earlier try moved the old file aside and then broke off: the
        // upload under the temporary name is whole.
        oOutcome = replace(oTries);
    } else {
        std::uint64_t nOffset = 0;
        if (oTries._Broke && !oUpload._Local.empty()) {
            // Where the server's temporary ends; one it does not report is sent anew.
            std::optional<std::uint64_t> nSize;
            std::optional<std::int64_t> nTime;
            oOutcome = _Connection->stat(oTries._Temporary, nSize, nTime);
            nOffset = ResumePoint::from(oOutcome.ok() ? nSize : std::nullopt, oUpload._Size);
        }
        std::vector<std::string> aAfter;
        if (oUpload._Time != 0) {
            aAfter.push_back("*" + commandLine("mtime", commandTime(oUpload._Time), oTries._Temporary));
        }
        // Onto a free name the rename goes with the upload, unless the size
        // of a resumed one must be checked first.
        bool bFree = !oUpload._Exists;
        if (bFree && nOffset == 0) {
            aAfter.push_back(commandLine("rename", oTries._Temporary, oTries._Final));
        }
        if (!oOutcome.passing()) {
            _Connection->watch([&oUpload, nOffset](std::uint64_t nSent, double nSeconds) {
                if (oUpload._Progress) {
                    oUpload._Progress(nOffset + nSent, nSeconds);
                }
            });
            oOutcome = _Connection->upload(oTries._Temporary, oUpload._Local, oUpload._Text, aAfter,
                                           nOffset);
            oTries._Point.tried(nOffset, _Connection->lastSent());
        }
        if (oOutcome.ok() && nOffset > 0) {
            oOutcome = checkSize(oTries, oUpload);
            if (oOutcome.ok() && bFree) {
                oOutcome = _Connection->commands({commandLine("rename", oTries._Temporary, oTries._Final)});
            }
        }
        if (oOutcome.ok() && !bFree) {
            oOutcome = replace(oTries);
        } else if (bFree && oOutcome.commandRefused()) {
            // Someone put a file under the name meanwhile.
            oOutcome = replace(oTries);
        }
    }
    oTries._Broke = ResumePoint::resumable(oOutcome);
    ++oTries._Tries;
    bool bGivenUp = _Spare && !_Connection->hasLoggedIn();
    // Stopped under way: no new connection to wait for; the next run removes the temporary.
    bool bLeft = oOutcome.interrupted() && oTries._Aside.empty();
    if (!oOutcome.ok() && !bGivenUp && !bLeft && RetryPolicy::isLast(oOutcome, oTries._Tries)) {
        if (oOutcome.passing()) {
            _Connection->renew();
        }
        std::vector<std::string> aCommands{"*" + commandLine("rm", oTries._Temporary)};
        if (!oTries._Aside.empty()) {
            aCommands.push_back("*" + commandLine("rename", oTries._Aside, oTries._Final));
        }
        _Connection->commands(aCommands);
    }
    return oOutcome;
}

Outcome SftpSite::put(const SiteUpload& oUpload, SiteFile& oPut) {
    oPut = SiteFile();
    UploadTries oTries;
    oTries._Final = absolute(oUpload._Path);
    oTries._Temporary = _Settings._Names->upload(RemotePath::parent(oTries._Final));
    Outcome oOutcome = retried(shown(oUpload._Path, false), [&] { return attempt(oTries, oUpload); });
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
                   {commandLine("rename", absolute(cFrom), absolute(cTo))});
}

Outcome SftpSite::removeFile(const std::string& cPath) {
    return command("removal of " + shown(cPath, false), {commandLine("rm", absolute(cPath))});
}

Outcome SftpSite::removeFolder(const std::string& cPath) {
    return command("removal of " + shown(cPath, true), {commandLine("rmdir", absolute(cPath))});
}

}  // namespace ftpdeploy
