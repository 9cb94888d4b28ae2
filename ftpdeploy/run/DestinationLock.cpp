/*
 * Keeps two runs from working on one destination at once, with a folder on the server as the lock
 * and an owner file inside it. take() lets claim() make the folder, after waiting for or taking
 * over an existing one, and then name() write the owner file. refresh() rewrites that file so that
 * staleness() in another run finds it young, and release() removes both. _Refreshing serialises
 * these writes with the release, and _Taken tells whether the lock is held. The site is given the
 * bare lock name; _Folder and _OwnerFile serve the messages.
 */
#include "run/DestinationLock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/RemotePath.h"
#include "names/ReservedNames.h"
#include "platform/StopSignal.h"
#include "platform/ThisProcess.h"

namespace ftpdeploy {

namespace {

// The steady clock starts at an arbitrary point, so only differences of these values mean
// anything.
std::int64_t secondsOf(std::chrono::steady_clock::time_point oWhen) {
    return std::chrono::duration_cast<std::chrono::seconds>(oWhen.time_since_epoch()).count();
}

std::string ownerOf(const std::string& cFolder) {
    return cFolder + "/owner";
}

}  // namespace

DestinationLock::DestinationLock(const std::string& cBase, const std::string& cRunId,
                                 Console& oConsole)
    : _Folder(RemotePath::join(cBase, ReservedNames::lock())), _OwnerFile(ownerOf(_Folder)), _Console(oConsole) {
    // Host and process ID let a later run on the same host see that this one has died.
    _Own._Host = ThisProcess::name();
    _Own._ProcessId = ThisProcess::processId();
    _Own._RunId = cRunId;
    _Probe = ".ftpdeploy-tmp-" + cRunId + "-1";
}

std::int64_t DestinationLock::utcNow() const {
    if (_Clock._Utc) {
        return _Clock._Utc();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string DestinationLock::ageText() const {
    // 7200 gives "2 hours", 5400 gives "5400 s".
    return _StaleSeconds % 3600 == 0 ? std::to_string(_StaleSeconds / 3600) + " hours"
                                     : std::to_string(_StaleSeconds) + " s";
}

// Learns once how far the server's clock is from the steady clock, then works from that offset
// without asking again. Empty with oFailure ok means the server gives no usable time; empty with
// oFailure set means the connection failed, and the next call probes again.
std::optional<std::int64_t> DestinationLock::serverNow(RemoteSite& oSite, Outcome& oFailure) {
    if (!_Probed) {
        // FTP has no command for the server's time: that of a file it has just written.
        Outcome oOutcome = oSite.write(_Probe, std::string());
        ServerFile oFile;
        if (oOutcome.ok()) {
            oOutcome = oSite.inspect(_Probe, oFile);
            // Read after the file was written, so the server's time comes out slightly early and a
            // lock seems a little younger, never older, for it.
            std::int64_t nSteady = secondsOf(_Clock._Now());
            Outcome oRemoved = oSite.removeFile(_Probe);
            // A failed inspection is kept as the first cause; the removal's failure counts only
            // when the inspection succeeded.
            if (oOutcome.ok() && !oRemoved.ok()) {
                oOutcome = oRemoved;
            }
            if (oOutcome.ok() && oFile._Kind == ServerFile::Kind::File && oFile._Time) {
                // A file time of 1000500 at steady second 500 gives an offset of 1000000, so at
                // steady second 560 the server's time is 1000560.
                _ServerOffset = *oFile._Time - nSteady;
            }
        }
        if (!oOutcome.ok() && oOutcome.failure() != Failure::Rejected) {
            oFailure = oOutcome;
            return std::nullopt;
        }
        _Probed = true;
    }
    if (!_ServerOffset) {
        return std::nullopt;
    }
    return secondsOf(_Clock._Now()) + *_ServerOffset;
}

// Tells why the lock may be taken over, or "" when it may not. It is also "" when the connection
// failed, so oFailure must be checked before the text is used.
std::string DestinationLock::staleness(RemoteSite& oSite, const LockOwner& oOwner,
                                       Outcome& oFailure) {
    // A process ID means something only on its own host, hence both tests.
    if (oOwner._Host == _Own._Host && !ThisProcess::isRunning(oOwner._ProcessId)) {
        return "that process no longer runs on this host";
    }
    // The server's times of the owner file and of now: no clock of a client counts.
    ServerFile oFile;
    Outcome oOutcome = oSite.inspect(ownerOf(ReservedNames::lock()), oFile);
    if (!oOutcome.ok() && oOutcome.failure() != Failure::Rejected) {
        oFailure = oOutcome;
        return std::string();
    }
    std::optional<std::int64_t> nNow;
    if (oOutcome.ok() && oFile._Kind == ServerFile::Kind::File && oFile._Time) {
        nNow = serverNow(oSite, oFailure);
        if (!oFailure.ok()) {
            return std::string();
        }
    }
    // Each age is taken within one pair: server time against server time, or the owner's written
    // time against this host's clock. With a limit of 7200, an age of 7200 still holds and 7201 is
    // stale.
    std::int64_t nAge = nNow ? *nNow - *oFile._Time : utcNow() - oOwner._Time;
    if (nAge > _StaleSeconds) {
        return "it is older than " + ageText() + (nNow ? "" : " by this host's clock");
    }
    return std::string();
}

std::chrono::seconds DestinationLock::refreshPeriod() const {
    // A quarter of the stale limit, so that a late or failed refresh does not at once make the
    // lock look abandoned. It is at least 1 s and at most nRefreshSeconds: a limit of 40 gives 10
    // s if nRefreshSeconds allows it.
    return std::chrono::seconds(std::min(nRefreshSeconds, std::max<std::int64_t>(1, _StaleSeconds / 4)));
}

// With a period of 10 s and nPeriods 1.5 this turns true 15 s after the last successful write. It
// waits for a write or release under way.
bool DestinationLock::overdue(double nPeriods) {
    std::lock_guard<std::mutex> oGuard(_Refreshing);
    return _Taken.load() &&
           _Clock._Now() - _Written >= std::chrono::duration<double>(refreshPeriod().count() * nPeriods);
}

void DestinationLock::refresh(RemoteSite& oSite) {
    // A caller that finds another thread writing or releasing goes on with its own work instead of
    // waiting.
    std::unique_lock<std::mutex> oGuard(_Refreshing, std::try_to_lock);
    if (!oGuard.owns_lock() || !_Taken.load()) {
        return;
    }
    std::chrono::seconds oPeriod = refreshPeriod();
    std::chrono::steady_clock::time_point oNow = _Clock._Now();
    if (oNow - _Written < oPeriod) {
        return;
    }
    // The text does not change; what the write renews is the file's time on the server. After a
    // failure _Written stays, so the next call tries again.
    if (oSite.write(ownerOf(ReservedNames::lock()), _Own.text()).ok()) {
        _Written = oNow;
    }
}

DestinationLock::Seen DestinationLock::look(RemoteSite& oSite, LockOwner& oOwner,
                                            Outcome& oFailure) {
    // The folder first: a download of a file that is not there throws some
    // servers' replies out of step (ProFTPD resets the data connection).
    bool bThere = false;
    Outcome oOutcome = oSite.hasFolder(ReservedNames::lock(), bThere);
    if (!oOutcome.ok()) {
        oFailure = oOutcome;
        return Seen::Failed;
    }
    if (!bThere) {
        return Seen::Missing;
    }
    std::string cText;
    oOutcome = oSite.read(ownerOf(ReservedNames::lock()), cText);
    // An owner file that is empty or cannot be parsed falls through to Ownerless, just as a
    // refused read does, since another run may be about to write it.
    if (oOutcome.ok() && oOwner.parse(cText)) {
        return Seen::Owner;
    }
    if (!oOutcome.ok() && oOutcome.failure() != Failure::Rejected) {
        oFailure = oOutcome;
        return Seen::Failed;
    }
    return Seen::Ownerless;
}

// The file goes first, as a folder must be empty to be removed. The results are not looked at:
// after a takeover, claim() finds out by making the folder again.
void DestinationLock::drop(RemoteSite& oSite, const std::string& cFolder) {
    oSite.removeFile(ownerOf(cFolder));
    oSite.removeFolder(cFolder);
}

// True means only that making the lock may be tried again, not that this run holds it.
bool DestinationLock::takeOver(RemoteSite& oSite, Outcome& oFailure) {
    // Renamed first, so that of two runs taking it over at once only one does.
    std::string cStale = ReservedNames::lock() + "-stale-" + _Own._RunId;
    Outcome oOutcome = oSite.rename(ReservedNames::lock(), cStale);
    if (oOutcome.ok()) {
        drop(oSite, cStale);
        return true;
    }
    if (oOutcome.failure() != Failure::Rejected) {
        oFailure = oOutcome;
        return false;
    }
    // A server that renames no folder: removed in place.
    drop(oSite, ReservedNames::lock());
    return true;
}

DestinationLock::Result DestinationLock::take(RemoteSite& oSite, int nWaitSeconds,
                                              Outcome& oFailure) {
    Result nResult = claim(oSite, nWaitSeconds, oFailure);
    return nResult == Result::Taken ? name(oSite, oFailure) : nResult;
}

DestinationLock::Result DestinationLock::name(RemoteSite& oSite, Outcome& oFailure) {
    // No refresh while the first write is under way; a release waits for it.
    std::lock_guard<std::mutex> oGuard(_Refreshing);
    // The time other runs fall back on when the server gives them none for the owner file.
    _Own._Time = utcNow();
    Outcome oOutcome = oSite.write(ownerOf(ReservedNames::lock()), _Own.text());
    if (oOutcome.ok()) {
        _Written = _Clock._Now();
        _Taken = true;
        return Result::Taken;
    }
    // Without its owner file the folder would make other runs wait out the ownerless period, so it
    // is given back.
    drop(oSite, ReservedNames::lock());
    oFailure = oOutcome;
    return oOutcome.failure() == Failure::Rejected ? Result::Unavailable : Result::Broken;
}

// Making the folder is the test itself: the server lets only one run create it, so there is no gap
// between looking and taking. Taken here means the folder exists, with the owner file still to be
// written by name().
DestinationLock::Result DestinationLock::claim(RemoteSite& oSite, int nWaitSeconds,
                                               Outcome& oFailure) {
    using Clock = std::chrono::steady_clock;
    oFailure = Outcome();
    Clock::time_point oDeadline = _Clock._Now() + std::chrono::seconds(nWaitSeconds);
    // Since when the lock has been seen without an owner file, if it has.
    bool bOwnerless = false;
    Clock::time_point oOwnerlessSince;
    bool bAnnounced = false;
    int nTakenOver = 0;
    bool bBaseTried = !_MakeBase;
    for (;;) {
        Outcome oOutcome = oSite.makeNewFolder(ReservedNames::lock());
        if (oOutcome.ok()) {
            return Result::Taken;
        }
        if (oOutcome.failure() != Failure::Rejected) {
            oFailure = oOutcome;
            return Result::Broken;
        }
        // The refusal may only mean that the base folder is missing. It is made at most once; when
        // _MakeBase returns false without a failure, the refusal is looked into below.
        if (!bBaseTried) {
            bBaseTried = true;
            Outcome oMade;
            if (_MakeBase(oSite, oMade)) {
                continue;
            }
            if (!oMade.ok()) {
                oFailure = oMade;
                return Result::Broken;
            }
        }
        std::string cRefusal = oOutcome.serverWords();
        LockOwner oOwner;
        Seen nSeen = look(oSite, oOwner, oFailure);
        if (nSeen == Seen::Failed) {
            return Result::Broken;
        }
        if (nSeen == Seen::Missing) {
            // Not there, yet it cannot be made: not because another run holds it.
            oFailure = Outcome(Failure::Rejected, "cannot make " + _Folder + " (server: " + cRefusal + ")");
            return Result::Unavailable;
        }
        std::string cTakeOver;
        if (nSeen == Seen::Owner) {
            // A named owner ends the ownerless spell, so a later one is timed from its own start.
            bOwnerless = false;
            _Holder = oOwner.describe();
            cTakeOver = staleness(oSite, oOwner, oFailure);
            if (!oFailure.ok()) {
                return Result::Broken;
            }
        } else {
            _Holder = "a run that has not yet named itself in " + _OwnerFile;
            // A run makes the folder before it writes the owner file, so a missing owner is normal
            // for a moment. Only after nOwnerlessSeconds without one is the lock taken to be left
            // over.
            if (!bOwnerless) {
                bOwnerless = true;
                oOwnerlessSince = _Clock._Now();
            } else if (_Clock._Now() - oOwnerlessSince >= std::chrono::seconds(nOwnerlessSeconds)) {
                _Holder = "no run: " + _OwnerFile + " is missing";
                cTakeOver = "it names no owner";
            }
        }
        // Two takeovers are allowed in one claim; needing a third ends the loop, which could
        // otherwise go on for ever.
        if (!cTakeOver.empty() && ++nTakenOver > 2) {
            // The server kept the old lock although it took the commands to remove it.
            oFailure = Outcome(Failure::Rejected, "cannot remove the old lock " + _Folder);
            return Result::Unavailable;
        }
        if (!cTakeOver.empty()) {
            _Console.line("taking over the lock " + _Folder + " of " + _Holder + ": " + cTakeOver);
            if (!takeOver(oSite, oFailure)) {
                return Result::Broken;
            }
            continue;
        }
        Clock::time_point oNow = _Clock._Now();
        // A lock half made is waited for until it is known to be left over.
        bool bOwnerlessWait = bOwnerless;
        // An ownerless lock may be waited for past the deadline: with nWaitSeconds 0 a named
        // holder gives Held at once, while an ownerless one is watched until it is named or known
        // to be left over. A stop signal ends either wait.
        if ((oNow >= oDeadline && !bOwnerlessWait) || StopSignal::received() != 0) {
            return Result::Held;
        }
        if (!bAnnounced) {
            _Console.line("the destination is locked by " + _Holder + ": waiting up to " +
                          std::to_string(nWaitSeconds) + " s");
            bAnnounced = true;
        }
        std::chrono::milliseconds oPause(500);
        // With 200 ms left the pause is 200 ms and not 500, so the last try comes at the deadline.
        if (!bOwnerlessWait && oDeadline - oNow < oPause) {
            oPause = std::chrono::duration_cast<std::chrono::milliseconds>(oDeadline - oNow);
        }
        _Clock._Sleep(oPause);
    }
}

void DestinationLock::release(RemoteSite& oSite) {
    // No refresh writes the owner file again once it is gone.
    std::lock_guard<std::mutex> oGuard(_Refreshing);
    // A run that never took the lock must not remove another's.
    if (!_Taken.load()) {
        return;
    }
    // Cleared before the removal, so that no later refresh or second release acts on a lock
    // another run may hold by then.
    _Taken = false;
    Outcome oOutcome = oSite.removeFile(ownerOf(ReservedNames::lock()));
    if (oOutcome.ok() || oOutcome.failure() == Failure::Rejected) {
        // An owner file gone already still leaves the folder to remove.
        oOutcome = oSite.removeFolder(ReservedNames::lock());
    }
    // A failure here is only reported, as the run's work is already behind it and a later run can
    // deal with what stays.
    if (!oOutcome.ok()) {
        _Console.error("error: cannot remove the lock " + _Folder +
                       " (the next run waits for it or takes it over): " + oOutcome.serverWords());
    }
}

}  // namespace ftpdeploy
