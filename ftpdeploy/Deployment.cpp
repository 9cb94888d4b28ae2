#include "Deployment.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ByteSize.h"
#include "ExitCode.h"
#include "FtpTime.h"
#include "RemotePath.h"

namespace ftpdeploy {

namespace {

std::string parentOf(const std::string& cRelative) {
    std::size_t nSlash = cRelative.rfind('/');
    return nSlash == std::string::npos ? std::string() : cRelative.substr(0, nSlash);
}

std::string leafOf(const std::string& cRelative) {
    std::size_t nSlash = cRelative.rfind('/');
    return nSlash == std::string::npos ? cRelative : cRelative.substr(nSlash + 1);
}

std::string plural(std::size_t nCount, const std::string& cThing) {
    return std::to_string(nCount) + " " + cThing + (nCount == 1 ? "" : "s");
}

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

// RNFR was accepted and RNTO refused: the server does not rename over a file.
bool renameRefused(const std::vector<FtpReply>& aReplies) {
    std::size_t nCount = aReplies.size();
    return nCount >= 2 && aReplies[nCount - 1]._Code >= 500 && aReplies[nCount - 2]._Code == 350;
}

}  // namespace

Deployment::Deployment(const Options& oOptions, Console& oConsole)
    : _Options(oOptions), _Console(oConsole), _Retry(oOptions._RetryPauseMs, oConsole) {
    _Settings._Host = oOptions._Host;
    _Settings._User = oOptions._User;
    _Settings._Password = oOptions._Password;
    _Settings._CaFile = oOptions._CaFile;
    _Settings._Tls = true;
    _Settings._Note = [this](const std::string& cNote) { _Console.line(cNote); };
}

int Deployment::run() {
    _Start = std::chrono::steady_clock::now();
    _Console.line("ftpdeploy: publishing " + _Options._Source + " to " +
                  _Options._Host.display() + " as " + _Options._User);
    std::string cError;
    if (!_Tree.scan(std::filesystem::path(_Options._Source), _Options._Skip, cError)) {
        _Console.error("ftpdeploy: " + cError);
        return UsageError;
    }
    for (const std::string& cProblem : _Tree.problems()) {
        _Console.error("error: " + cProblem);
        _OtherFailures.push_back(Failure::Local);
    }
    for (const std::string& cSkipped : _Tree.skipped()) {
        _Console.line("skipped folder " + cSkipped + "/ (-skip:directory)");
    }
    if (!_Options._Skip.empty() && _Tree.skipped().empty()) {
        _Console.line("note: no folder " + _Options._Skip.path() + " below the source to skip");
    }
    int nCode = connect();
    if (nCode != Published) {
        return nCode;
    }
    prepareFolders();
    loadState();
    compare();
    send();
    saveState();
    return finish();
}

std::string Deployment::where() const {
    return _Options._Host.display() + " " + _Base;
}

int Deployment::connect() {
    auto oFirst = std::make_unique<FtpConnection>(_Settings);
    std::vector<FtpReply> aReplies;
    Outcome oOutcome = oFirst->commands({"*FEAT"}, aReplies);
    bool bPlainAllowed = _Options._Host.security() == Security::PlainAllowed;
    if (oOutcome.failure() == Failure::NoTls && bPlainAllowed) {
        // AUTH TLS was refused before USER: only then may the login go plain.
        _Console.line("warning: " + _Options._Host.display() +
                      " offers no TLS: the password and the files cross the network unencrypted");
        _Settings._Tls = false;
        oFirst = std::make_unique<FtpConnection>(_Settings);
        oOutcome = oFirst->commands({"*FEAT"}, aReplies);
    }
    switch (oOutcome.failure()) {
    case Failure::None:
        break;
    case Failure::Login:
        _Console.error("ftpdeploy: " + _Options._Host.display() + " refused the login of " +
                       _Options._User + ": " + oOutcome.message());
        return LoginRefused;
    case Failure::NoTls:
        _Console.error("ftpdeploy: TLS failure with " + _Options._Host.display() +
                       ": the server offers no TLS: " + oOutcome.message() +
                       "; nothing was sent. To allow plain FTP, give the host as ftp://" +
                       _Options._Host.display());
        return TlsFailure;
    case Failure::Tls:
        _Console.error("ftpdeploy: TLS failure with " + _Options._Host.display() + ": " +
                       oOutcome.message());
        return TlsFailure;
    default:
        _Console.error("ftpdeploy: cannot reach " + _Options._Host.display() + ": " +
                       oOutcome.message());
        return Unreachable;
    }
    if (_Settings._Tls) {
        _Console.line("connected over TLS, server certificate verified");
    }
    if (!aReplies.empty()) {
        _Features.read(aReplies.back());
    }
    _SetsTimes = _Features.setsTimes();
    _Lists = _Features.listsMachineReadable();
    _Base = RemotePath::resolve(oFirst->entryPath(), _Options._Dest);
    if (_SetsTimes) {
        _Console.line("the server sets file times (MFMT): unchanged files are known by size and time");
    } else {
        _Console.line("the server cannot set file times: sizes and times are kept in " +
                      RemotePath::join(_Base, StateFile::name()));
    }
    _Pool = std::make_unique<ConnectionPool>(_Settings, std::move(oFirst), _Options._Parallel,
                                             _Retry, _Console);
    return Published;
}

void Deployment::stop(const Outcome& oOutcome) {
    std::lock_guard<std::mutex> oGuard(_Progress);
    if (!_Stopped.load()) {
        _StopFailure = oOutcome.failure();
        _StopMessage = oOutcome.message();
        _Stopped = true;
    }
}

void Deployment::prepareFolders() {
    FolderWork oRoot;
    oRoot._Remote = _Base;
    _Folders.push_back(oRoot);
    _FolderIndex[""] = 0;
    for (const std::string& cFolder : _Tree.folders()) {
        FolderWork oFolder;
        oFolder._Path = cFolder;
        oFolder._Remote = RemotePath::join(_Base, cFolder);
        _FolderIndex[cFolder] = _Folders.size();
        _Folders.push_back(oFolder);
    }
    for (std::size_t nFolder = 0; nFolder < _Folders.size(); ++nFolder) {
        prepareFolder(nFolder);
    }
}

void Deployment::prepareFolder(std::size_t nFolder) {
    FolderWork& oFolder = _Folders[nFolder];
    std::string cShown = oFolder._Path.empty() ? oFolder._Remote : oFolder._Path + "/";
    bool bKnownMissing = false;
    bool bKnownExisting = false;
    if (nFolder > 0) {
        const FolderWork& oParent = _Folders[_FolderIndex[parentOf(oFolder._Path)]];
        if (oParent._Failed) {
            oFolder._Failed = true;
            oFolder._Failure = oParent._Failure;
            return;
        }
        if (oParent._Created) {
            bKnownMissing = true;
        } else if (oParent._Listed) {
            const RemoteEntry* oEntry = oParent._Listing.find(leafOf(oFolder._Path));
            bKnownExisting = oEntry != nullptr && oEntry->_Folder;
            bKnownMissing = oEntry == nullptr;
        }
    }
    if (stopped()) {
        oFolder._Failed = true;
        oFolder._Failure = Failure::NotTried;
        return;
    }
    FtpConnection& oConnection = _Pool->first();
    if (bKnownExisting) {
        oFolder._Existed = true;
    } else if (_Options._WhatIf) {
        if (!bKnownMissing) {
            std::vector<FtpReply> aReplies;
            Outcome oOutcome = _Retry.run(oConnection, "folder " + cShown, [&] {
                return oConnection.commands({"CWD " + oFolder._Remote}, aReplies);
            });
            if (oOutcome.ok()) {
                oFolder._Existed = true;
            } else if (oOutcome.failure() != Failure::Rejected) {
                oFolder._Failed = true;
                oFolder._Failure = oOutcome.failure();
                _Console.error("error: folder " + cShown + ": " + oOutcome.message());
                stop(oOutcome);
                return;
            }
        }
        if (!oFolder._Existed) {
            oFolder._Created = true;
            _Console.line("would create folder " + cShown);
        }
    } else {
        std::vector<std::string> aCommands;
        if (nFolder == 0) {
            // The destination may lack its parents too.
            for (std::size_t nSlash = oFolder._Remote.find('/', 1); nSlash != std::string::npos;
                 nSlash = oFolder._Remote.find('/', nSlash + 1)) {
                aCommands.push_back("*MKD " + oFolder._Remote.substr(0, nSlash));
            }
        }
        if (oFolder._Remote != "/") {
            aCommands.push_back("*MKD " + oFolder._Remote);
        }
        aCommands.push_back("CWD " + oFolder._Remote);
        std::vector<FtpReply> aReplies;
        Outcome oOutcome = _Retry.run(oConnection, "folder " + cShown, [&] {
            return oConnection.commands(aCommands, aReplies);
        });
        bool bMade = aCommands.size() >= 2 && aReplies.size() >= 2 &&
                     aReplies[aReplies.size() - 2]._Code == 257;
        if (!oOutcome.ok()) {
            oFolder._Failed = true;
            oFolder._Failure = oOutcome.failure();
            std::string cReason = oOutcome.message();
            if (aReplies.size() >= 2 && oOutcome.failure() == Failure::Rejected) {
                cReason = "server: " + aReplies[aReplies.size() - 2].text();
            }
            _Console.error("error: cannot create folder " + cShown + ": " + cReason);
            if (oOutcome.failure() != Failure::Rejected) {
                stop(oOutcome);
            }
            return;
        }
        if (bMade) {
            oFolder._Created = true;
            _Console.line("created folder " + cShown);
        } else {
            oFolder._Existed = true;
        }
    }
    if (oFolder._Existed && _Lists) {
        std::string cListing;
        Outcome oOutcome = _Retry.run(oConnection, "listing of " + cShown, [&] {
            return oConnection.list(oFolder._Remote, cListing);
        });
        if (oOutcome.ok()) {
            oFolder._Listing.parse(cListing);
            oFolder._Listed = true;
        } else if (oOutcome.failure() != Failure::Rejected) {
            stop(oOutcome);
        }
    }
}

void Deployment::loadState() {
    const FolderWork& oRoot = _Folders.front();
    if (_SetsTimes || !oRoot._Existed || stopped()) {
        return;
    }
    FtpConnection& oConnection = _Pool->first();
    std::string cText;
    Outcome oOutcome = _Retry.run(oConnection, "the state file", [&] {
        return oConnection.download(RemotePath::join(_Base, StateFile::name()), cText);
    });
    if (oOutcome.ok()) {
        _OldStateText = cText;
        if (!_OldState.parse(cText)) {
            _Console.line("note: the state file on the server is unreadable: every file counts as new");
        }
    } else if (oOutcome.failure() != Failure::Rejected) {
        stop(oOutcome);
    }
}

void Deployment::decide(FileWork& oWork) {
    const SourceFile& oFile = *oWork._File;
    bool bSame = false;
    if (oWork._ServerSize && oWork._ServerTime) {
        if (_SetsTimes) {
            bSame = *oWork._ServerSize == oFile._Size && *oWork._ServerTime == oFile._Time;
        } else if (const StateEntry* oEntry = _OldState.find(oFile._Path)) {
            bSame = *oWork._ServerSize == oEntry->_Size && *oWork._ServerTime == oEntry->_ServerTime;
        }
    }
    oWork._Plan = bSame ? Plan::Unchanged : Plan::Send;
}

void Deployment::compare() {
    for (const SourceFile& oFile : _Tree.files()) {
        FileWork oWork;
        oWork._File = &oFile;
        oWork._Remote = RemotePath::join(_Base, oFile._Path);
        oWork._Folder = _FolderIndex[parentOf(oFile._Path)];
        _Files.push_back(oWork);
    }
    std::vector<std::size_t> aUnknown;
    for (std::size_t nIndex = 0; nIndex < _Files.size(); ++nIndex) {
        FileWork& oWork = _Files[nIndex];
        const FolderWork& oFolder = _Folders[oWork._Folder];
        if (oFolder._Failed) {
            oWork._Plan = Plan::Failed;
            oWork._Failure = oFolder._Failure;
            continue;
        }
        if (oFolder._Created) {
            oWork._Plan = Plan::Send;
            continue;
        }
        if (!_SetsTimes) {
            // Without the state of the last run the server's times say nothing.
            const StateEntry* oEntry = _OldState.find(oWork._File->_Path);
            if (oEntry == nullptr || oEntry->_Size != oWork._File->_Size ||
                oEntry->_LocalTime != oWork._File->_Time) {
                oWork._Plan = Plan::Send;
                continue;
            }
        }
        if (oFolder._Listed) {
            const RemoteEntry* oEntry = oFolder._Listing.find(leafOf(oWork._File->_Path));
            if (oEntry != nullptr && !oEntry->_Folder) {
                oWork._ServerSize = oEntry->_Size;
                oWork._ServerTime = oEntry->_Time;
            }
            decide(oWork);
            continue;
        }
        aUnknown.push_back(nIndex);
    }
    if (aUnknown.empty()) {
        return;
    }
    _Pool->run(
        aUnknown.size(),
        [&](std::size_t nAt) { return "check of " + _Files[aUnknown[nAt]]._File->_Path; },
        [&](FtpConnection& oConnection, std::size_t nAt) {
            FileWork& oWork = _Files[aUnknown[nAt]];
            if (stopped()) {
                return Outcome(Failure::NotTried, "not tried");
            }
            Outcome oOutcome = oConnection.stat(oWork._Remote, oWork._ServerSize, oWork._ServerTime);
            // Not there, or no plain file: to be sent.
            return oOutcome.failure() == Failure::Rejected ? Outcome() : oOutcome;
        },
        [&](std::size_t nAt, const Outcome& oOutcome) {
            FileWork& oWork = _Files[aUnknown[nAt]];
            if (oOutcome.ok()) {
                decide(oWork);
                return;
            }
            oWork._Plan = Plan::Failed;
            oWork._Failure = oOutcome.failure();
            if (oOutcome.failure() != Failure::NotTried) {
                _Console.error("error: cannot check " + oWork._File->_Path + ": " + oOutcome.message());
                stop(oOutcome);
            }
        });
}

std::vector<std::string> Deployment::afterUpload(const std::string& cTemporary,
                                                 const std::string& cRemote,
                                                 std::int64_t nTime) const {
    if (_SetsTimes) {
        return {"*MFMT " + FtpTime::format(nTime) + " " + cTemporary, "RNFR " + cTemporary,
                "RNTO " + cRemote};
    }
    return {"RNFR " + cTemporary, "RNTO " + cRemote, "*MDTM " + cRemote};
}

Outcome Deployment::renameOver(FtpConnection& oConnection, const std::string& cTemporary,
                               const std::string& cRemote, std::vector<FtpReply>& aReplies) {
    // For servers that rename onto no existing name: the old file goes first.
    std::vector<std::string> aCommands{"*DELE " + cRemote, "RNFR " + cTemporary,
                                       "RNTO " + cRemote};
    if (!_SetsTimes) {
        aCommands.push_back("*MDTM " + cRemote);
    }
    return oConnection.commands(aCommands, aReplies);
}

Outcome Deployment::sendFile(FtpConnection& oConnection, FileWork& oWork) {
    if (stopped()) {
        return Outcome(Failure::NotTried, "not tried");
    }
    const SourceFile& oFile = *oWork._File;
    std::string cTemporary = RemotePath::temporary(oWork._Remote);
    std::vector<FtpReply> aReplies;
    Outcome oOutcome = oConnection.upload(cTemporary, oFile._Local, std::string(),
                                          afterUpload(cTemporary, oWork._Remote, oFile._Time),
                                          aReplies);
    if (oOutcome.commandRefused() && renameRefused(aReplies)) {
        oOutcome = renameOver(oConnection, cTemporary, oWork._Remote, aReplies);
    }
    if (oOutcome.ok()) {
        oWork._ServerTime = _SetsTimes ? std::optional<std::int64_t>(oFile._Time)
                                       : timeOfReply(aReplies);
        return oOutcome;
    }
    if (oOutcome.failure() == Failure::Rejected) {
        if (oOutcome.commandRefused() && !aReplies.empty()) {
            oOutcome = Outcome(Failure::Rejected, "cannot rename it into place (server: " +
                                                      aReplies.back().text() + ")");
        }
        std::vector<FtpReply> aIgnored;
        oConnection.commands({"*DELE " + cTemporary}, aIgnored);
    }
    return oOutcome;
}

void Deployment::send() {
    std::vector<std::size_t> aSend;
    std::size_t nUnchanged = 0;
    std::uint64_t nBytes = 0;
    for (std::size_t nIndex = 0; nIndex < _Files.size(); ++nIndex) {
        if (_Files[nIndex]._Plan == Plan::Send) {
            aSend.push_back(nIndex);
            nBytes += _Files[nIndex]._File->_Size;
        } else if (_Files[nIndex]._Plan == Plan::Unchanged) {
            ++nUnchanged;
        }
    }
    _ToSend = aSend.size();
    if (nUnchanged > 0) {
        _Console.line(plural(nUnchanged, "file") + " unchanged on the server, not sent");
    }
    if (_Options._WhatIf) {
        for (std::size_t nAt = 0; nAt < aSend.size(); ++nAt) {
            const SourceFile& oFile = *_Files[aSend[nAt]]._File;
            _Console.line("[" + std::to_string(nAt + 1) + "/" + std::to_string(aSend.size()) + "] " +
                          oFile._Path + " " + ByteSize::format(oFile._Size) + " would be sent");
        }
        return;
    }
    if (aSend.empty()) {
        return;
    }
    _Console.line(plural(aSend.size(), "file") + " to send, " + ByteSize::format(nBytes));
    _Pool->run(
        aSend.size(), [&](std::size_t nAt) { return _Files[aSend[nAt]]._File->_Path; },
        [&](FtpConnection& oConnection, std::size_t nAt) {
            return sendFile(oConnection, _Files[aSend[nAt]]);
        },
        [&](std::size_t nAt, const Outcome& oOutcome) {
            FileWork& oWork = _Files[aSend[nAt]];
            if (oOutcome.ok()) {
                std::lock_guard<std::mutex> oGuard(_Progress);
                oWork._Sent = true;
                ++_SentCount;
                _SentBytes += oWork._File->_Size;
                _Console.line("[" + std::to_string(_SentCount) + "/" + std::to_string(_ToSend) +
                              "] " + oWork._File->_Path + " " +
                              ByteSize::format(oWork._File->_Size));
                return;
            }
            oWork._Failure = oOutcome.failure();
            if (oOutcome.failure() == Failure::NotTried) {
                return;
            }
            _Console.error("error: cannot send " + oWork._File->_Path + ": " + oOutcome.message());
            if (oOutcome.failure() != Failure::Rejected && oOutcome.failure() != Failure::Local) {
                stop(oOutcome);
            }
        });
}

void Deployment::saveState() {
    const FolderWork& oRoot = _Folders.front();
    if (_SetsTimes || _Options._WhatIf || oRoot._Failed || stopped()) {
        return;
    }
    StateFile oState;
    for (const FileWork& oWork : _Files) {
        const SourceFile& oFile = *oWork._File;
        if (oWork._Plan == Plan::Unchanged) {
            oState.set(oFile._Path, *_OldState.find(oFile._Path));
        } else if (oWork._Sent && oWork._ServerTime) {
            oState.set(oFile._Path, StateEntry{oFile._Size, oFile._Time, *oWork._ServerTime});
        }
    }
    std::string cText = oState.text();
    if (cText == _OldStateText) {
        return;
    }
    std::string cRemote = RemotePath::join(_Base, StateFile::name());
    std::string cTemporary = RemotePath::temporary(cRemote);
    FtpConnection& oConnection = _Pool->first();
    std::vector<FtpReply> aReplies;
    Outcome oOutcome = _Retry.run(oConnection, "the state file", [&] {
        Outcome oTry = oConnection.upload(cTemporary, {}, cText,
                                          {"RNFR " + cTemporary, "RNTO " + cRemote}, aReplies);
        if (oTry.commandRefused() && renameRefused(aReplies)) {
            oTry = oConnection.commands({"*DELE " + cRemote, "RNFR " + cTemporary, "RNTO " + cRemote},
                                        aReplies);
        }
        return oTry;
    });
    if (!oOutcome.ok()) {
        _Console.error("error: cannot write the state file " + cRemote + " (the next run sends every file): " +
                       oOutcome.message());
        _OtherFailures.push_back(oOutcome.failure());
    }
}

int Deployment::codeFor(Failure nFailure) const {
    switch (nFailure) {
    case Failure::None:
        return Published;
    case Failure::Login:
        return LoginRefused;
    case Failure::Tls:
    case Failure::NoTls:
        return TlsFailure;
    case Failure::Rejected:
    case Failure::Local:
        return WriteFailure;
    case Failure::NotTried:
        return _StopFailure == Failure::NotTried ? Unreachable : codeFor(_StopFailure);
    default:
        return Unreachable;
    }
}

int Deployment::finish() {
    double nSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - _Start).count();
    std::array<char, 32> aSeconds{};
    std::snprintf(aSeconds.data(), aSeconds.size(), "%.1f", nSeconds);

    std::size_t nUnchanged = 0;
    std::size_t nFailed = 0;
    std::size_t nNotTried = 0;
    int nCode = Published;
    auto fnCount = [&](Failure nFailure) {
        int nThis = codeFor(nFailure);
        if (nThis != Published && (nCode == Published || nThis < nCode)) {
            nCode = nThis;
        }
    };
    for (const FileWork& oWork : _Files) {
        nUnchanged += oWork._Plan == Plan::Unchanged ? 1 : 0;
        if (oWork._Failure != Failure::None) {
            ++nFailed;
            nNotTried += oWork._Failure == Failure::NotTried ? 1 : 0;
            fnCount(oWork._Failure);
        }
    }
    std::size_t nFolders = 0;
    for (const FolderWork& oFolder : _Folders) {
        if (oFolder._Failed) {
            ++nFolders;
            fnCount(oFolder._Failure);
        }
    }
    for (Failure nFailure : _OtherFailures) {
        fnCount(nFailure);
    }

    if (_Options._WhatIf) {
        std::uint64_t nBytes = 0;
        for (const FileWork& oWork : _Files) {
            nBytes += oWork._Plan == Plan::Send ? oWork._File->_Size : 0;
        }
        _Console.line("whatif: " + plural(_ToSend, "file") + " (" + ByteSize::format(nBytes) +
                      ") would be sent, " + std::to_string(nUnchanged) +
                      " unchanged; nothing was sent, in " + aSeconds.data() + " s");
    } else {
        _Console.line("sent " + plural(_SentCount, "file") + " (" + ByteSize::format(_SentBytes) +
                      ", " + std::to_string(_SentBytes) + " bytes), " + std::to_string(nUnchanged) +
                      " unchanged, " + std::to_string(nFailed) + " failed, in " + aSeconds.data() +
                      " s");
    }

    std::string cNotSent = nNotTried > 0 ? "; " + plural(nNotTried, "file") + " not tried" : "";
    switch (nCode) {
    case Published:
        _Console.line(std::string("ftpdeploy: ") + (_Options._WhatIf ? "previewed " : "published to ") +
                      where());
        break;
    case Unreachable:
        _Console.error("ftpdeploy: the connection to " + _Options._Host.display() +
                       " kept breaking off (" + _StopMessage + ")" + cNotSent);
        break;
    case LoginRefused:
        _Console.error("ftpdeploy: " + _Options._Host.display() +
                       " refused the login on a new connection (" + _StopMessage + ")" + cNotSent);
        break;
    case TlsFailure:
        _Console.error("ftpdeploy: TLS failure on a new connection to " +
                       _Options._Host.display() + " (" + _StopMessage + ")" + cNotSent);
        break;
    default:
        std::string cOthers = _OtherFailures.empty()
                                  ? std::string()
                                  : ", " + std::to_string(_OtherFailures.size()) + " other";
        _Console.error("ftpdeploy: not everything could be written: " +
                       plural(nFailed, "file") + " and " + plural(nFolders, "folder") + cOthers +
                       " failed (see above)" + cNotSent);
        break;
    }
    return nCode;
}

}  // namespace ftpdeploy
