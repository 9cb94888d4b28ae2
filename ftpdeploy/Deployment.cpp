/*
 * Publishes a source folder to an FTP destination in one run. It scans the source, connects,
 * prepares and locks the folders, reads the state file of earlier runs, decides which files
 * differ, sends them under temporary names, removes what left the source and writes the new state.
 * Each step reads what the ones before it left in _Folders, _Files and _OldState, so their order
 * is fixed. Checks and uploads run on all connections of the pool, the rest on its first. stop()
 * records the failure that ends the run, and later steps ask stopped() before they go on.
 */
#include "Deployment.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ByteSize.h"
#include "ExitCode.h"
#include "FtpSite.h"
#include "FtpTime.h"
#include "RemotePath.h"
#include "Reporter.h"
#include "RunId.h"
#include "StaleRemoval.h"
#include "TransferProgress.h"

namespace ftpdeploy {

namespace {

std::string plural(std::size_t nCount, const std::string& cThing) {
    return std::to_string(nCount) + " " + cThing + (nCount == 1 ? "" : "s");
}

// The time in a "213 20200102030405" reply to MDTM.
std::optional<std::int64_t> timeOfReply(const std::vector<FtpReply>& aReplies) {
    // The time is asked for last, so its reply is the last one.
    if (aReplies.empty() || aReplies.back()._Code != 213) {
        return std::nullopt;
    }
    std::string cText = aReplies.back().line();
    std::int64_t nTime = 0;
    // The code and the blank take the first four characters; the length is tested first because
    // substr throws when it starts past the end.
    if (cText.size() < 4 || !FtpTime::parse(cText.substr(4), nTime)) {
        return std::nullopt;
    }
    return nTime;
}

}  // namespace

Deployment::Deployment(const Options& oOptions, Console& oConsole)
    : _Options(oOptions),
      _Console(oConsole),
      _Retry(oOptions._RetryPauseMs, oConsole),
      _Names(RunId::make()),
      _Replace(_Names, oConsole) {
    _Settings._Host = oOptions._Host;
    _Settings._User = oOptions._User;
    _Settings._Password = oOptions._Password;
    _Settings._CaFile = oOptions._CaFile;
    // TLS is on for every host at first; only connect() may turn it off.
    _Settings._Tls = true;
    // The callbacks hold this object's address and the pool keeps a copy of the settings, so the
    // Deployment must stay where it is while connections exist.
    _Settings._Note = [this](const std::string& cNote) { _Console.line(cNote); };
    if (oOptions._Verbose) {
        _Settings._Dialogue = [this](const std::string& cLine) { _Console.line(cLine); };
    }
    _Settings._TimeoutSeconds = oOptions._TimeoutSeconds;
}

int Deployment::run() {
    _Start = std::chrono::steady_clock::now();
    _Console.line("ftpdeploy: publishing " + _Options._Source + " to " +
                  _Options._Host.display() + " as " + _Options._User);
    std::string cError;
    // A source that cannot be scanned ends the run before any connection is made.
    if (!_Tree.scan(std::filesystem::path(_Options._Source), _Options._Skip, cError)) {
        _Console.error("ftpdeploy: " + cError);
        return UsageError;
    }
    for (const std::string& cProblem : _Tree.problems()) {
        _Console.error("error: " + cProblem);
        // A problem with a single item does not stop the sending, but as an entry here it forbids
        // removals and counts in the final report.
        _OtherFailures.push_back(Failure::Local);
    }
    for (const std::string& cNote : _Tree.notes()) {
        _Console.line("note: " + cNote);
    }
    for (const std::string& cSkipped : _Tree.skipped()) {
        _Console.line("skipped folder " + cSkipped + "/ (-skip:directory)");
    }
    if (!_Options._Skip.empty() && _Tree.skipped().empty()) {
        _Console.line("note: no folder " + _Options._Skip.path() + " below the source to skip");
    }
    int nCode = connect();
    // Published only means that the connection stands and the run may go on; any other code is
    // already reported.
    if (nCode != Published) {
        return nCode;
    }
    prepareFolders();
    // While another run holds the destination, nothing is compared, sent or removed; finish()
    // reports the holder.
    if (!_LockHeld) {
        loadState();
        compare();
        send();
        removeStale();
        saveState();
    }
    // Also called after a stop, so that a lock this run took does not stay behind.
    unlock();
    return finish();
}

std::string Deployment::where() const {
    return _Options._Host.display() + " " + _Base;
}

// Opens the first connection, with a plain second try where the host allows it, and turns a
// failure into an exit code. On success it sets _SetsTimes, _Lists and _Base, on which the later
// steps depend, and builds the pool.
int Deployment::connect() {
    auto oFirst = std::make_unique<FtpConnection>(_Settings);
    std::vector<FtpReply> aReplies;
    Outcome oOutcome = oFirst->commands({"*FEAT"}, aReplies);
    bool bPlainAllowed = _Options._Host.security() == Security::PlainAllowed;
    if (oOutcome.failure() == Failure::NoTls && bPlainAllowed) {
        // AUTH TLS was refused before USER: only then may the login go plain.
        _Console.line("warning: " + _Options._Host.display() +
                      " offers no TLS: the password and the files cross the network unencrypted");
        // Cleared in the shared settings, not just for this connection, because the pool opens its
        // further connections from them.
        _Settings._Tls = false;
        oFirst = std::make_unique<FtpConnection>(_Settings);
        oOutcome = oFirst->commands({"*FEAT"}, aReplies);
    }
    // Judges the outcome of the plain try as well, if there was one.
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
    // Chooses how files are recognised for the whole run: by the server's times where this run can
    // set them, otherwise by the times kept in the state file.
    _SetsTimes = _Features.setsTimes();
    _Lists = _Features.listsMachineReadable();
    _Base = RemotePath::resolve(oFirst->entryPath(), _Options._Dest);
    if (_SetsTimes) {
        _Console.line("the server sets file times (MFMT): unchanged files are known by size and time");
    } else {
        _Console.line("the server cannot set file times: sizes and times are kept in " +
                      RemotePath::join(_Base, StateFile::name()));
    }
    // The pool takes over the connection, so everything needed from oFirst must be read before
    // this.
    _Pool = std::make_unique<ConnectionPool>(_Settings, std::move(oFirst), _Options._Parallel,
                                             _Retry, _Console);
    return Published;
}

// The first failure wins: several workers may fail at nearly the same moment, and the report names
// one cause. It takes _Progress, which is not recursive, so no caller may hold that lock.
void Deployment::stop(const Outcome& oOutcome) {
    std::lock_guard<std::mutex> oGuard(_Progress);
    if (!_Stopped.load()) {
        _StopFailure = oOutcome.failure();
        _StopMessage = oOutcome.message();
        _Stopped = true;
    }
}

// Builds the folder table with the destination itself at index 0 under the empty path, then
// prepares the folders in that order. prepareFolder() reads the result of the parent, so _Tree
// must list parents before their children.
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
    prepareFolder(0);
    // The root comes first because the lock lives in it, and the lock comes before the other
    // folders so that a destination in use by another run is not changed further. A what-if run
    // takes no lock.
    if (!_Options._WhatIf && !_Folders.front()._Failed && !stopped() && !lock()) {
        return;
    }
    for (std::size_t nFolder = 1; nFolder < _Folders.size(); ++nFolder) {
        prepareFolder(nFolder);
    }
    removeLeftovers();
}

// Returns false only when another run holds the lock. A broken connection returns true as well,
// but stop() makes the later steps skip their work.
bool Deployment::lock() {
    _Lock = std::make_unique<DestinationLock>(_Base, _Names.runId(), _Retry, _Console);
    FtpConnection& oConnection = _Pool->first();
    Outcome oFailure;
    switch (_Lock->take(oConnection, _Options._LockWaitSeconds, oFailure)) {
    case DestinationLock::Result::Taken:
        break;
    case DestinationLock::Result::Held:
        _LockHeld = true;
        return false;
    case DestinationLock::Result::Broken:
        _Console.error("error: cannot lock the destination: " + oFailure.message());
        stop(oFailure);
        return true;
    case DestinationLock::Result::Unavailable:
        _Console.line("warning: cannot lock the destination, going on without the lock: " +
                      oFailure.message());
        return true;
    }
    FolderWork& oRoot = _Folders.front();
    if (oRoot._Listed) {
        // Listed before the lock was taken: another run may have changed it since.
        std::string cListing;
        Outcome oOutcome = _Retry.run(oConnection, "listing of " + oRoot._Remote,
                                      [&] { return oConnection.list(oRoot._Remote, cListing); });
        if (oOutcome.ok()) {
            // A fresh object, so that no entry of the first listing survives.
            oRoot._Listing = MlsdListing();
            oRoot._Listing.parse(cListing);
        } else {
            // Counts as not listed from here on, so compare() asks the server about each file in
            // the root.
            oRoot._Listed = false;
        }
    }
    return true;
}

void Deployment::unlock() {
    // There is no lock object after a what-if run or when the root failed, and one that is not
    // taken needs no release.
    if (!_Lock || !_Lock->taken()) {
        return;
    }
    FtpConnection& oConnection = _Pool->first();
    if (stopped()) {
        // The run stopped because connections broke: on a fresh one.
        oConnection.renew();
    }
    _Lock->release(oConnection);
}

void Deployment::removeLeftovers() {
    // Only the holder of the lock knows that no other run is using them.
    if (stopped() || (!_Options._WhatIf && (!_Lock || !_Lock->taken()))) {
        return;
    }
    FtpConnection& oConnection = _Pool->first();
    for (const FolderWork& oFolder : _Folders) {
        // A folder that this run created cannot hold anything from an earlier one.
        if (oFolder._Failed || !oFolder._Existed || stopped()) {
            continue;
        }
        std::vector<std::string> aNames;
        if (oFolder._Listed) {
            for (const auto& [cName, oEntry] : oFolder._Listing.entries()) {
                if (!oEntry._Folder) {
                    aNames.push_back(cName);
                }
            }
        } else if (!_Lists) {
            // Plain names serve where the server has no machine-readable listings. If it has them
            // but this folder's failed, aNames stays empty and the folder is passed over.
            Outcome oOutcome = _Retry.run(oConnection, "names in " + oFolder._Remote,
                                          [&] { return oConnection.names(oFolder._Remote, aNames); });
            if (!oOutcome.ok()) {
                // A refusal costs only this folder; any other failure stops the run.
                if (oOutcome.failure() != Failure::Rejected) {
                    stop(oOutcome);
                }
                continue;
            }
        }
        for (const std::string& cName : aNames) {
            if (!_Names.isLeftover(cName)) {
                continue;
            }
            std::string cShown = oFolder._Path.empty() ? cName : oFolder._Path + "/" + cName;
            std::string cRemote = RemotePath::join(oFolder._Remote, cName);
            if (TemporaryNames::kindOf(cName) == TemporaryNames::Kind::Aside) {
                // The only copy of an old file if an earlier run could not rename it back.
                _Console.line("note: " + cShown +
                              " holds an old file that an earlier run moved aside: left in place");
                continue;
            }
            if (_Options._WhatIf) {
                _Console.line("would remove the temporary " + cShown + " of an earlier run");
                continue;
            }
            std::vector<FtpReply> aReplies;
            // Tried once, without the retry policy, and a failure is only noted: it does not count
            // against the run.
            Outcome oOutcome = oConnection.commands({"DELE " + cRemote}, aReplies);
            if (oOutcome.ok()) {
                _Console.line("removed the temporary " + cShown + " of an earlier run");
            } else {
                _Console.line("note: cannot remove the temporary " + cShown + " of an earlier run: " +
                              oOutcome.message());
            }
        }
    }
}

// Finds out whether one folder exists, makes it if needed and lists it. It ends as _Existed,
// _Created or _Failed, which compare(), loadState() and the children of the folder read.
void Deployment::prepareFolder(std::size_t nFolder) {
    FolderWork& oFolder = _Folders[nFolder];
    std::string cShown = oFolder._Path.empty() ? oFolder._Remote : oFolder._Path + "/";
    // Both stay false when the parent tells nothing, and also when a plain file has the folder's
    // name; then the server is asked.
    bool bKnownMissing = false;
    bool bKnownExisting = false;
    if (nFolder > 0) {
        const FolderWork& oParent = _Folders[_FolderIndex[RemotePath::folderOf(oFolder._Path)]];
        if (oParent._Failed) {
            // The failure passes down the tree, so the files below a folder that could not be made
            // count as failed with the same cause.
            oFolder._Failed = true;
            oFolder._Failure = oParent._Failure;
            return;
        }
        // A folder made in this run is empty, so its children are missing without a question to
        // the server.
        if (oParent._Created) {
            bKnownMissing = true;
        } else if (oParent._Listed) {
            const RemoteEntry* oEntry = oParent._Listing.find(RemotePath::leaf(oFolder._Path));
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
    // The parent's listing already shows the folder, so no command is spent on it.
    if (bKnownExisting) {
        oFolder._Existed = true;
    } else if (_Options._WhatIf) {
        if (!bKnownMissing) {
            std::vector<FtpReply> aReplies;
            Outcome oOutcome = _Retry.run(oConnection, "folder " + cShown, [&] {
                // Changing into the folder tests for it without altering the server; a refusal
                // means that it is missing.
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
            // In a what-if run this means would be created; the children then count as missing and
            // the files as to be sent.
            oFolder._Created = true;
            _Console.line("would create folder " + cShown);
        }
    } else {
        std::vector<std::string> aCommands;
        if (nFolder == 0) {
            // The destination may lack its parents too.
            for (std::size_t nSlash = oFolder._Remote.find('/', 1); nSlash != std::string::npos;
                 nSlash = oFolder._Remote.find('/', nSlash + 1)) {
                // For /a/b/c this adds /a and then /a/b, cut at the slashes at 2 and 4; the full
                // path follows below. The star lets the server refuse a folder that is already
                // there without ending the list.
                aCommands.push_back("*MKD " + oFolder._Remote.substr(0, nSlash));
            }
        }
        if (oFolder._Remote != "/") {
            aCommands.push_back("*MKD " + oFolder._Remote);
        }
        // This command decides: whether the folder was just made or existed before, it must be
        // possible to enter it.
        aCommands.push_back("CWD " + oFolder._Remote);
        std::vector<FtpReply> aReplies;
        Outcome oOutcome = _Retry.run(oConnection, "folder " + cShown, [&] {
            return oConnection.commands(aCommands, aReplies);
        });
        // The reply before the last belongs to the MKD of the folder itself, and 257 says that it
        // was made. For / there is no MKD, so it counts as existing.
        bool bMade = aCommands.size() >= 2 && aReplies.size() >= 2 &&
                     aReplies[aReplies.size() - 2]._Code == 257;
        if (!oOutcome.ok()) {
            oFolder._Failed = true;
            oFolder._Failure = oOutcome.failure();
            std::string cReason = oOutcome.message();
            // CWD only says that the folder is not there; the refused MKD before it gives the
            // reason.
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
    // Only folders that existed are listed, as a new one has nothing to compare. A refused listing
    // is no failure: compare() then asks for each file.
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

// Reads what earlier runs recorded and decides in _StateOwned whether this run may remove
// anything. An unreadable state, or one that names no destination or another one, leaves that
// permission out.
void Deployment::loadState() {
    const FolderWork& oRoot = _Folders.front();
    if (!oRoot._Existed || stopped()) {
        // A new destination: nothing of it to remove.
        _StateOwned = !oRoot._Failed;
        return;
    }
    // Where the times are the server's own, an unreadable state file costs only the removals.
    const std::string cConsequence =
        _SetsTimes ? "nothing is removed in this run" : "every file counts as new";
    FtpConnection& oConnection = _Pool->first();
    std::string cText;
    Outcome oOutcome = _Retry.run(oConnection, "the state file", [&] {
        return oConnection.download(RemotePath::join(_Base, StateFile::name()), cText);
    });
    if (oOutcome.ok()) {
        // Kept even if it does not parse: saveState() compares the new text with it and sees from
        // it that a state file exists.
        _OldStateText = cText;
        std::vector<std::string> aNotes;
        if (!_OldState.parse(cText, aNotes)) {
            _Console.line("note: the state file on the server is unreadable: " + cConsequence);
            return;
        }
        for (const std::string& cNote : aNotes) {
            _Console.line("note: " + cNote);
        }
        // The entries still serve the comparison of files, but without a destination they do not
        // prove what may be removed here.
        if (_OldState.destination().empty()) {
            _Console.line("note: the state file on the server names no destination: nothing is"
                          " removed in this run");
        } else if (_OldState.destination() != where()) {
            _Console.line("note: the state file on the server belongs to " +
                          _OldState.destination() + ", not to " + where() +
                          ": every file counts as new, nothing is removed");
            // Emptied, so that entries made for another place neither mark a file as unchanged nor
            // carry over into the new state file.
            _OldState = StateFile();
        } else {
            _StateOwned = true;
        }
    } else if (oConnection.overflowed()) {
        // Tested before the kind of failure, so that a state file too large to read is not taken
        // for one that is missing.
        _Console.line("note: the state file on the server is unreadable (" + oOutcome.message() +
                      "): " + cConsequence);
    } else if (oOutcome.failure() == Failure::Rejected) {
        // None yet: this tool published nothing there that it could remove.
        _StateOwned = true;
    } else {
        stop(oOutcome);
    }
}

// Without both a size and a time from the server the file is sent. Where this run sets times, the
// server's must equal the source's. Otherwise they must equal what was recorded after the upload:
// a file of size 100 that got server time 5000 is unchanged only while the server still says 100
// and 5000.
void Deployment::decide(FileWork& oWork) {
    const SourceFile& oFile = *oWork._File;
    bool bSame = false;
    if (oWork._ServerSize && oWork._ServerTime) {
        if (_SetsTimes) {
            bSame = *oWork._ServerSize == oFile._Size && *oWork._ServerTime == oFile._Time;
        } else if (const StateEntry* oEntry = _OldState.find(oFile._Path)) {
            bSame = *oWork._ServerSize == oEntry->_Size && oEntry->_ServerTime &&
                    *oWork._ServerTime == *oEntry->_ServerTime;
        }
    }
    oWork._Plan = bSame ? Plan::Unchanged : Plan::Send;
}

// Gives each file a plan at the least cost: first from its folder and the state, then from the
// listing, and only for the rest by a request of its own.
void Deployment::compare() {
    for (const SourceFile& oFile : _Tree.files()) {
        FileWork oWork;
        // Points into _Tree, which must stay unchanged until finish() has read the files.
        oWork._File = &oFile;
        oWork._Remote = RemotePath::join(_Base, oFile._Path);
        oWork._Folder = _FolderIndex[RemotePath::folderOf(oFile._Path)];
        _Files.push_back(oWork);
    }
    std::vector<std::size_t> aUnknown;
    for (std::size_t nIndex = 0; nIndex < _Files.size(); ++nIndex) {
        FileWork& oWork = _Files[nIndex];
        const FolderWork& oFolder = _Folders[oWork._Folder];
        if (oFolder._Failed) {
            oWork._Plan = Plan::Failed;
            // Takes over the cause from the folder, so the file counts as failed though nothing
            // was tried for it.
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
            // The source differs from what was last sent, so no answer of the server could make
            // the file unchanged.
            if (oEntry == nullptr || oEntry->_Size != oWork._File->_Size ||
                oEntry->_LocalTime != oWork._File->_Time) {
                oWork._Plan = Plan::Send;
                continue;
            }
        }
        if (oFolder._Listed) {
            const RemoteEntry* oEntry = oFolder._Listing.find(RemotePath::leaf(oWork._File->_Path));
            // A missing entry, or a folder under this name, leaves size and time empty, and
            // decide() then plans to send.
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
    // Each index belongs to one worker at a time and leads to its own FileWork, so the results
    // need no lock.
    _Pool->run(
        aUnknown.size(),
        [&](std::size_t nAt) { return "check of " + _Files[aUnknown[nAt]]._File->_Path; },
        [&](FtpConnection& oConnection, std::size_t nAt) {
            FileWork& oWork = _Files[aUnknown[nAt]];
            if (stopped()) {
                // After a stop the remaining indices still pass through the queue, but without a
                // request.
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
            // Files that were merely not tried get no line of their own; the failure that caused
            // it has been reported.
            if (oOutcome.failure() != Failure::NotTried) {
                _Console.error("error: cannot check " + oWork._File->_Path + ": " + oOutcome.message());
                stop(oOutcome);
            }
        });
}

std::vector<std::string> Deployment::afterUpload(const Replacement& oJob, std::int64_t nTime,
                                                 bool bRename) const {
    std::vector<std::string> aCommands;
    if (_SetsTimes) {
        // Set on the temporary before any rename, so the file has its time when it appears under
        // its final name. The star keeps a refusal from holding up the rename.
        aCommands.push_back("*MFMT " + FtpTime::format(nTime) + " " + oJob._Temporary);
    }
    if (bRename) {
        std::vector<std::string> aRename = ReplaceProtocol::renameCommands(oJob);
        aCommands.insert(aCommands.end(), aRename.begin(), aRename.end());
    }
    return aCommands;
}

// Uploads to the temporary name and brings the file into place, by a rename in the same command
// list or by a separate replacement. Both ways leave the outcome and the last replies to the
// caller.
Outcome Deployment::publish(FtpConnection& oConnection, Replacement& oJob,
                            const std::filesystem::path& oLocal, const std::string& cText,
                            std::int64_t nTime, bool bExists, std::vector<FtpReply>& aReplies) {
    // The rename goes with the upload unless this connection renames onto no existing name.
    bool bRename = _Replace.renamesOver(oConnection) && oJob._Aside.empty();
    Outcome oOutcome = oConnection.upload(oJob._Temporary, oLocal, cText,
                                          afterUpload(oJob, nTime, bRename), aReplies);
    if (!bRename) {
        return oOutcome.ok() ? _Replace.replace(oConnection, oJob, std::string(), aReplies)
                             : oOutcome;
    }
    if (oOutcome.ok()) {
        if (bExists) {
            // The rename went onto a name that existed, which proves that this connection can do
            // so; a new file would prove nothing.
            _Replace.learnOverwrites(oConnection);
        }
        return oOutcome;
    }
    if (oOutcome.commandRefused() && ReplaceProtocol::renameRefused(aReplies)) {
        // The upload itself arrived, so only the last step is done another way, without sending
        // the file again.
        return _Replace.replace(oConnection, oJob, aReplies.back().text(), aReplies);
    }
    if (oOutcome.failure() == Failure::Rejected && oOutcome.commandRefused() && !aReplies.empty()) {
        // Another refused command after the upload gets a message that names the step and gives
        // the server's reply.
        return Outcome(Failure::Rejected,
                       "cannot rename it into place (server: " + aReplies.back().text() + ")");
    }
    return oOutcome;
}

void Deployment::dropTemporary(FtpConnection& oConnection, const Replacement& oJob, bool bBroken) {
    if (bBroken) {
        // The commands below need a working connection, and the last failure may have broken this
        // one.
        oConnection.renew();
    }
    std::vector<std::string> aCommands{"*DELE " + oJob._Temporary};
    if (!oJob._Aside.empty()) {
        // The old file went aside and did not come back: once more.
        aCommands.push_back("*RNFR " + oJob._Aside);
        aCommands.push_back("*RNTO " + oJob._Final);
    }
    std::vector<FtpReply> aIgnored;
    // The outcome is dropped on purpose: the failure that led here is the one to report.
    oConnection.commands(aCommands, aIgnored);
}

// One try of an upload. oTries lives across the retries and carries the names, the number of tries
// and the last response, so each try knows what the one before it left on the server.
Outcome Deployment::attempt(FtpConnection& oConnection, UploadTries& oTries,
                            const std::filesystem::path& oLocal, const std::string& cText,
                            std::int64_t nTime, bool bExists, std::vector<FtpReply>& aReplies) {
    Outcome oOutcome = RetryPolicy::settle(
        publish(oConnection, oTries._Job, oLocal, cText, nTime, bExists, aReplies),
        oTries._LastResponse);
    oTries._LastResponse = oOutcome.response();
    // Counted before the test below, so that isLast() sees this try included.
    ++oTries._Tries;
    if (!oOutcome.ok() && RetryPolicy::isLast(oOutcome, oTries._Tries)) {
        // Its last try: no temporary stays behind.
        dropTemporary(oConnection, oTries._Job, oOutcome.passing());
    }
    return oOutcome;
}

Outcome Deployment::sendFile(FtpConnection& oConnection, FileWork& oWork) {
    if (stopped()) {
        return Outcome(Failure::NotTried, "not tried");
    }
    const SourceFile& oFile = *oWork._File;
    Replacement& oJob = oWork._Upload._Job;
    // The names are chosen at the first try only: a retry must use the same temporary, or the one
    // before would stay on the server.
    if (oJob._Temporary.empty()) {
        oJob._Temporary = _Names.upload(RemotePath::parent(oWork._Remote));
        oJob._Final = oWork._Remote;
        if (!_SetsTimes) {
            // Here the server gives the file its own time, so that is asked for under the final
            // name; timeOfReply() expects the answer as the last reply.
            oJob._Follow = {"*MDTM " + oWork._Remote};
        }
    }
    TransferProgress oProgress(oFile._Path, oFile._Size);
    // The callback refers to oProgress on this stack, so it is taken off again below before the
    // method returns.
    oConnection.watch([&](std::uint64_t nSent, double nSeconds) {
        if (std::optional<std::string> cLine = oProgress.update(nSent, nSeconds)) {
            _Console.line(*cLine);
        }
    });
    std::vector<FtpReply> aReplies;
    // A size from the server means that the name was taken before, which publish() needs to learn
    // from the rename.
    Outcome oOutcome = attempt(oConnection, oWork._Upload, oFile._Local, std::string(), oFile._Time,
                               oWork._ServerSize.has_value(), aReplies);
    oConnection.watch(nullptr);
    if (oOutcome.ok()) {
        // A time that this run set needs no question. If the server gave no usable answer the time
        // stays empty, and decide() sends the file again in the next run.
        oWork._ServerTime = _SetsTimes ? std::optional<std::int64_t>(oFile._Time)
                                       : timeOfReply(aReplies);
    }
    return oOutcome;
}

// Sends the files planned for it over all connections and counts them; a what-if run only lists
// them, numbered in the same way.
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
                // Count and line go under one lock, so that the numbers appear in order, [1/3]
                // before [2/3], whichever worker ends first.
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
            // Counted by finish() through _Failure, but not printed for each file.
            if (oOutcome.failure() == Failure::NotTried) {
                return;
            }
            _Console.error("error: cannot send " + oWork._File->_Path + ": " + oOutcome.message());
            // A refusal or a local read problem concerns this file alone; other failures would
            // meet the next files too, so they end the run.
            if (oOutcome.failure() != Failure::Rejected && oOutcome.failure() != Failure::Local) {
                stop(oOutcome);
            }
        });
}

void Deployment::saveState() {
    const FolderWork& oRoot = _Folders.front();
    // After a stop the state file on the server stays as it was.
    if (_Options._WhatIf || oRoot._Failed || stopped()) {
        return;
    }
    // Starts from the old entries, so that files that left the source but were not removed stay
    // known to later runs.
    StateFile oState = _OldState;
    oState.setDestination(where());
    for (const std::string& cPath : _Dropped) {
        oState.remove(cPath);
    }
    for (const FolderWork& oFolder : _Folders) {
        // Folders that were there before are not added, as they may belong to someone else; the
        // destination itself is left out as well.
        if (oFolder._Created && !oFolder._Path.empty()) {
            oState.addFolder(oFolder._Path);
        }
    }
    for (const FileWork& oWork : _Files) {
        const SourceFile& oFile = *oWork._File;
        // Only what this run sent joins what earlier runs sent: a file that merely
        // equals the source may have been put there by someone else.
        if (oWork._Sent) {
            oState.set(oFile._Path,
                       StateEntry{oFile._Size, oFile._Time, oWork._ServerTime, std::nullopt});
        }
    }
    std::string cText = oState.text();
    // With no change there is nothing to write, and the upload is saved.
    if (cText == _OldStateText) {
        return;
    }
    std::string cRemote = RemotePath::join(_Base, StateFile::name());
    UploadTries oTries;
    // Goes through a temporary name and a rename like any file, so a broken upload does not leave
    // half a state file under the final name.
    oTries._Job._Temporary = _Names.upload(_Base);
    oTries._Job._Final = cRemote;
    FtpConnection& oConnection = _Pool->first();
    Outcome oOutcome = _Retry.run(oConnection, "the state file", [&] {
        std::vector<FtpReply> aReplies;
        // oTries stands outside this function, so the temporary name and the number of tries
        // survive a retry. The content comes from cText, with an empty local path.
        return attempt(oConnection, oTries, {}, cText, 0, !_OldStateText.empty(), aReplies);
    });
    if (!oOutcome.ok() && _SetsTimes) {
        // The old one stays: what it does not know, a later run only leaves in place.
        _Console.line("warning: cannot write the state file " + cRemote +
                      " (files of this run are not removed once they leave the source): " +
                      oOutcome.message());
    } else if (!oOutcome.ok()) {
        _Console.error("error: cannot write the state file " + cRemote + " (the next run sends every file): " +
                       oOutcome.message());
        // Without times set on the server the files are recognised by this file alone, so its loss
        // counts as a failure here and is only a warning above.
        _OtherFailures.push_back(oOutcome.failure());
    }
}

// Covers files, folders, problems of the source and a stop, since each may mean that the source or
// the destination was seen only in part.
bool Deployment::anyFailed() const {
    auto fnFailed = [](const auto& oWork) { return oWork._Failure != Failure::None; };
    return stopped() || !_OtherFailures.empty() ||
           std::any_of(_Files.begin(), _Files.end(), fnFailed) ||
           std::any_of(_Folders.begin(), _Folders.end(), fnFailed);
}

void Deployment::removeStale() {
    // Removal needs a state that belongs to this destination and a run without any failure,
    // because a file missing from an incomplete scan would look as if it had left the source.
    if (_Options._Keep || !_StateOwned || anyFailed()) {
        return;
    }
    // Collects every path that must stay; only entries of the old state that are not in it are
    // candidates for removal.
    std::set<std::string> aSource(_Tree.folders().begin(), _Tree.folders().end());
    for (const SourceFile& oFile : _Tree.files()) {
        aSource.insert(oFile._Path);
    }
    // A link to nothing is likely a build gone wrong: what it replaced stays.
    aSource.insert(_Tree.dangling().begin(), _Tree.dangling().end());
    RemovalPlan oPlan(_OldState, aSource, _Options._Skip);
    // The workers of the pool have been joined by now, so the first connection is free for this.
    FtpSite oSite(_Pool->first(), _Retry, _Base, _Lists,
                  [this](const std::string& cFolder) -> const MlsdListing* {
                      auto oFound = _FolderIndex.find(cFolder);
                      if (oFound == _FolderIndex.end() || !_Folders[oFound->second]._Listed) {
                          return nullptr;
                      }
                      // The pointer stays valid because _Folders no longer grows at this stage.
                      return &_Folders[oFound->second]._Listing;
                  });
    StaleRemoval oRemoval(oSite, _Console, _Options._WhatIf);
    oRemoval.run(oPlan, _OldState);
    // saveState() takes these paths out of the state, so it must run after this method.
    _Dropped = oRemoval.dropped();
    _Removed = oRemoval.removed();
    // Adds one entry for each refused removal: two refusals raise the count of other failures by
    // two.
    _OtherFailures.insert(_OtherFailures.end(), oRemoval.refused(), Failure::Rejected);
    if (!oRemoval.broken().ok()) {
        stop(oRemoval.broken());
    }
}

int Deployment::finish() {
    // A run ended by a signal while the lock was held elsewhere goes through the normal report
    // instead, which is given the signal.
    if (_LockHeld && StopSignal::received() == 0) {
        _Console.error("ftpdeploy: the destination is being published by another run: " + where() +
                       " is locked by " + _Lock->holder() + "; nothing was sent");
        // A problem of the source, found before, still counts.
        return _OtherFailures.empty() ? DestinationLocked : WriteFailure;
    }
    Reporter oReporter(_Console, _Options._Host.display(), where(), _Options._WhatIf);
    oReporter.stoppedBy(_StopFailure, _StopMessage);
    RunCounts oCounts;
    oCounts._Files = _Tree.files().size();
    oCounts._Sent = _SentCount;
    oCounts._SentBytes = _SentBytes;
    oCounts._ToSend = _ToSend;
    oCounts._Removed = _Removed;
    oCounts._Other = _OtherFailures.size();
    for (const FileWork& oWork : _Files) {
        oCounts._Unchanged += oWork._Plan == Plan::Unchanged ? 1 : 0;
        // Counts all planned bytes, whether sent or not, so it can be set against _SentBytes.
        oCounts._BytesToSend += oWork._Plan == Plan::Send ? oWork._File->_Size : 0;
        if (oWork._Failure != Failure::None) {
            ++oCounts._FailedFiles;
            // Files not tried are part of the failed ones: one refused and three not tried give 4
            // failed, 3 of them not tried.
            oCounts._NotTried += oWork._Failure == Failure::NotTried ? 1 : 0;
            oReporter.count(oWork._Failure);
        }
    }
    for (const FolderWork& oFolder : _Folders) {
        if (oFolder._Failed) {
            ++oCounts._FailedFolders;
            oReporter.count(oFolder._Failure);
        }
    }
    for (Failure nFailure : _OtherFailures) {
        oReporter.count(nFailure);
    }
    double nSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - _Start).count();
    return oReporter.finish(oCounts, nSeconds, StopSignal::received());
}

}  // namespace ftpdeploy
