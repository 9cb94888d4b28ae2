#include "run/Publication.h"

#include <algorithm>

#include "base/RemotePath.h"
#include "base/TransferProgress.h"
#include "names/ReservedNames.h"
#include "plan/ListingZone.h"
#include "plan/NextState.h"
#include "plan/StateTrust.h"
#include "platform/Sha256.h"
#include "platform/StopSignal.h"
#include "run/InventoryReader.h"
#include "run/LeftoverCleanup.h"
#include "run/LockKeeper.h"
#include "run/PublicationWork.h"
#include "run/StaleRemoval.h"
#include "run/UploadTimes.h"
#include "run/ZoneProbe.h"

namespace ftpdeploy {

Publication::Publication(const Options& oOptions, Console& oConsole, Reporter& oReporter,
                         const SourceTree& oTree, SitePool& oPool, TemporaryNames& oNames,
                         std::string cBase, std::string cWhere)
    : _Options(oOptions),
      _Console(oConsole),
      _Reporter(oReporter),
      _Tree(oTree),
      _Pool(oPool),
      _Names(oNames),
      _Base(std::move(cBase)),
      _Where(std::move(cWhere)),
      _Changes(oConsole, oOptions._WhatIf),
      _Setup(oOptions, oConsole, oPool, oNames, _Changes, _Base),
      _SetsTimes(oPool.first().setsTimes()),
      _Work(oTree) {}

void Publication::run() {
    // Further connections log in while the first takes the lock: one to read beside its owner file
    // (-whatif takes no lock), and those the listings repay (a login for every four folders).
    std::size_t nAhead = _Tree.folders().size() / 4;
    _Pool.logInAhead(_Tree.files().size() > 1 ? std::max<std::size_t>(_Changes.writes() ? 1 : 0, nAhead) : 0);
    if (!_Setup.prepare()) {
        return;
    }
    FolderWork& oRoot = _Work.root();
    oRoot._Existed = _Setup.existed();
    oRoot._Created = _Setup.created();
    oRoot._Failure = _Setup.failure();
    if (!_Setup.stop().ok()) {
        stop(_Setup.stop());
    }
    takeInventory();
    loadState();
    _Setup.settle();
    if (!_Setup.stop().ok()) {
        stop(_Setup.stop());
    }
    removeLeftovers();
    planFiles();
    keepLock(_Pool.first());
    {
        // Also while every connection is busy with one long transfer.
        std::unique_ptr<LockKeeper> oKeeper;
        if (_Setup.lock() != nullptr && _Setup.lock()->taken()) {
            oKeeper = std::make_unique<LockKeeper>(*_Setup.lock(), _Pool);
        }
        check();
        send();
    }
    readServerTimes();
    // The other connections go first: a server that counts connections lets
    // the first start afresh if it must.
    _Pool.keepFirstOnly();
    keepLock(_Pool.first());
    removeStale();
    // Every listing is read: none is held while the next state file is made.
    _Inventory = Inventory();
    saveState();
    // A run that stopped because connections broke: on a fresh one.
    _Setup.release(stopped());
}

void Publication::keepLock(RemoteSite& oSite) {
    // Between requests, never in the middle of one.
    if (_Setup.lock() != nullptr && !stopped()) {
        _Setup.lock()->refresh(oSite);
    }
}

void Publication::stop(const Outcome& oOutcome) {
    std::lock_guard<std::mutex> oGuard(_Progress);
    if (!_Stopped.load()) {
        _StopFailure = oOutcome.failure();
        _StopMessage = oOutcome.message();
        _Stopped = true;
    }
}

void Publication::failFolder(FolderWork& oFolder, const Outcome& oOutcome) {
    oFolder._Failure = oOutcome.failure();
    _Changes.folderFailed(shown(oFolder), oOutcome);
    if (oOutcome.failure() != Failure::Rejected) {
        stop(oOutcome);
    }
}

void Publication::takeInventory() {
    const FolderWork& oRoot = _Work.root();
    if (oRoot._Created) {
        // A new destination holds nothing.
        _Inventory._Listings[""] = SiteListing();
        return;
    }
    if (!oRoot._Existed || stopped()) {
        return;
    }
    // The state file beside the listings.
    Outcome oOutcome = InventoryReader::read(_Pool, _Tree.folders(), _Inventory,
                                             [this](RemoteSite& oSite) { keepLock(oSite); },
                                             [this](RemoteSite& oSite) { downloadState(oSite); });
    if (!oOutcome.ok()) {
        stop(oOutcome);
    }
}

void Publication::removeLeftovers() {
    // Only the holder of the lock knows that no other run is using them.
    if (stopped() || !_Setup.alone()) {
        return;
    }
    LeftoverCleanup oCleanup(_Pool.first(), _Console, _Changes, _Names, _OldState, _Tree.files());
    Outcome oOutcome = oCleanup.run(_Inventory);
    if (!oOutcome.ok()) {
        stop(oOutcome);
    }
}

void Publication::downloadState(RemoteSite& oSite) {
    // Downloading a state file that is not there throws some servers' replies out of step.
    if (StateTrust::surelyAbsent(_Inventory.listing(""))) {
        return;
    }
    _StateTried = true;
    _StateRead = oSite.read(ReservedNames::stateFile(), _StateText);
    _StateOverflowed = oSite.readOverflowed();
}

void Publication::loadState() {
    const FolderWork& oRoot = _Work.root();
    if (!oRoot._Existed || stopped()) {
        // A new destination: nothing of it to remove.
        _StateOwned = !oRoot.failed();
        return;
    }
    if (StateTrust::surelyAbsent(_Inventory.listing(""))) {
        _StateOwned = true;
        return;
    }
    if (!_StateTried) {
        downloadState(_Pool.first());
    }
    const Outcome& oOutcome = _StateRead;
    StateTrust oTrust;
    if (oOutcome.ok()) {
        oTrust = StateTrust::read(std::move(_StateText), _Where, _SetsTimes);
    } else if (_StateOverflowed) {
        oTrust = StateTrust::oversized(oOutcome.message(), _SetsTimes);
    } else if (oOutcome.failure() == Failure::Rejected) {
        oTrust = StateTrust::none();
    } else {
        stop(oOutcome);
        return;
    }
    for (const std::string& cNote : oTrust._Notes) {
        _Console.line(cNote);
    }
    _OldState = std::move(oTrust._State);
    _OldStateSize = oTrust._Text.size();
    _OldStateDigest = Sha256::digest(oTrust._Text);
    _StateOwned = oTrust._Owned;
}

bool Publication::prepareFolders(const SendPlan& oPlan) {
    // Further connections for the files to send log in while the first makes the folders.
    auto nSend = static_cast<std::size_t>(std::count_if(oPlan.files().begin(), oPlan.files().end(),
        [](const FileStep& oStep) { return oStep._Action == FileStep::Action::Send; }));
    _Pool.logInAhead(nSend > 1 && _Changes.writes() ? nSend - 1 : 0);
    RemoteSite& oSite = _Pool.first();
    bool bListed = false;
    for (std::size_t nAt = 0; nAt < oPlan.folders().size(); ++nAt) {
        const FolderStep& oStep = oPlan.folders()[nAt];
        FolderWork& oFolder = _Work._Folders[nAt + 1];
        const FolderWork& oParent = _Work.folderOf(RemotePath::folderOf(oFolder._Path));
        if (oParent.failed()) {
            oFolder._Failure = oParent._Failure;
            continue;
        }
        if (stopped()) {
            oFolder._Failure = Failure::NotTried;
            continue;
        }
        if (oStep._Action == FolderStep::Action::Keep) {
            oFolder._Existed = true;
            continue;
        }
        FolderChange oChange;
        oChange._Path = oFolder._Path;
        oChange._SurelyMissing = oStep._Action == FolderStep::Action::Create;
        oChange._Shown = shown(oFolder);
        bool bMade = false;
        Outcome oOutcome = _Changes.makeFolder(oSite, oChange, bMade);
        if (!oOutcome.ok()) {
            failFolder(oFolder, oOutcome);
            continue;
        }
        oFolder._Created = bMade;
        oFolder._Existed = !bMade;
        bListed = true;
        if (bMade) {
            _Inventory._Listings[oFolder._Path] = SiteListing();
            continue;
        }
        // There after all: its listing decides its files.
        oOutcome = InventoryReader::add(oSite, oFolder._Path, _Inventory);
        if (!oOutcome.ok()) {
            stop(oOutcome);
        }
    }
    return bListed;
}

void Publication::planFiles() {
    auto fnPlan = [this] { return SendPlan::make(_Tree.folders(), _Tree.files(), _Inventory, _OldState, _SetsTimes); };
    SendPlan oPlan = fnPlan();
    if (prepareFolders(oPlan)) {
        // Again, with what the folders showed (a folder made now holds nothing yet), never both at once.
        oPlan = SendPlan();
        oPlan = fnPlan();
    }
    _Work.addFiles(oPlan);
}

void Publication::learnListingZone() {
    // One step for each file of the source, in its order: a work's index is its file's.
    std::vector<std::size_t> aCheck = _Work.toCheck();
    ZoneSample oSample =
        ZoneProbe::take(_Pool.first(), _Tree.files(), _Inventory, _OldState, _SetsTimes, aCheck);
    FileWork* pSampled = nullptr;
    if (oSample._At) {
        pSampled = &_Work._Files[aCheck[*oSample._At]];
        pSampled->_Step = SendPlan::decide(pSampled->_Step._File, _Work.fileOf(*pSampled),
                                           oSample._Server, _OldState, _SetsTimes);
    }
    std::int64_t nOffset = oSample._Offset;
    if (nOffset == 0) {
        return;
    }
    _ZoneOffset = nOffset;
    for (auto& [cFolder, oListing] : _Inventory._Listings) {
        oListing.shift(-nOffset);
    }
    _Console.line("note: the server lists its local time, " + ListingZone::name(nOffset) +
                  ": its listings are read as such");
    // Every step again: a time that matched in the server's zone may not in UTC.
    SendPlan oPlan = SendPlan::make(_Tree.folders(), _Tree.files(), _Inventory, _OldState, _SetsTimes);
    for (FileWork& oWork : _Work._Files) {
        if (&oWork != pSampled && oWork._Failure == Failure::None) {
            oWork._Step = oPlan.files()[oWork._Step._File];
        }
    }
}

void Publication::check() {
    learnListingZone();
    std::vector<std::size_t> aCheck = _Work.toCheck();
    if (aCheck.empty()) {
        return;
    }
    _Pool.run(
        aCheck.size(),
        [&](RemoteSite& oSite, std::size_t nAt) {
            FileWork& oWork = _Work._Files[aCheck[nAt]];
            if (stopped()) {
                return Outcome(Failure::NotTried, "not tried");
            }
            keepLock(oSite);
            ServerFile oServer;
            Outcome oOutcome = oSite.inspect(_Work.fileOf(oWork)._Path, oServer);
            if (oOutcome.ok()) {
                oWork._Step = SendPlan::decide(oWork._Step._File, _Work.fileOf(oWork), oServer, _OldState,
                                               _SetsTimes);
            }
            return oOutcome;
        },
        [&](std::size_t nAt, const Outcome& oOutcome) {
            FileWork& oWork = _Work._Files[aCheck[nAt]];
            if (oOutcome.ok()) {
                return;
            }
            oWork._Failure = oOutcome.failure();
            if (oOutcome.failure() != Failure::NotTried) {
                _Console.error("error: cannot check " + _Work.fileOf(oWork)._Path + ": " + oOutcome.message());
                stop(oOutcome);
            }
        });
}

void Publication::send() {
    std::vector<std::size_t> aSend;
    std::size_t nUnchanged = 0;
    std::uint64_t nBytes = 0;
    for (std::size_t nIndex = 0; nIndex < _Work._Files.size(); ++nIndex) {
        const FileWork& oWork = _Work._Files[nIndex];
        if (oWork._Failure != Failure::None) {
            continue;
        }
        if (oWork._Step._Action == FileStep::Action::Send) {
            _Work._Files[nIndex]._Queued = true;
            aSend.push_back(nIndex);
            nBytes += _Work.fileOf(oWork)._Size;
        } else if (oWork._Step._Action == FileStep::Action::Keep) {
            ++nUnchanged;
        }
    }
    _ToSend = aSend.size();
    _Reporter.unchanged(nUnchanged);
    _Reporter.toSend(aSend.size(), nBytes);
    if (!_Changes.writes()) {
        for (std::size_t nAt = 0; nAt < aSend.size(); ++nAt) {
            const SourceFile& oFile = _Work.fileOf(_Work._Files[aSend[nAt]]);
            _Reporter.wouldSend(nAt + 1, oFile._Path, oFile._Size);
        }
        return;
    }
    std::vector<bool> aFew = UploadTimes::fewInFolder(_Work, aSend);
    _Pool.run(
        aSend.size(),
        [&](RemoteSite& oSite, std::size_t nAt) {
            if (stopped()) {
                return Outcome(Failure::NotTried, "not tried");
            }
            keepLock(oSite);
            FileWork& oWork = _Work._Files[aSend[nAt]];
            const SourceFile& oFile = _Work.fileOf(oWork);
            TransferProgress oProgress(oFile._Path, oFile._Size);
            SiteUpload oUpload;
            oUpload._Path = oFile._Path;
            oUpload._Local = _Tree.local(oFile);
            oUpload._Size = oFile._Size;
            oUpload._Time = oFile._Time;
            oUpload._Exists = oWork._Step._Exists;
            oUpload._FewInFolder = aFew[nAt];
            // The pool's other sites at work on this send: a large file's ranges leave them room.
            oUpload._Beside = std::min(aSend.size(), static_cast<std::size_t>(_Pool.size())) - 1;
            oUpload._Progress = [&](std::uint64_t nSent, double nSeconds) {
                if (std::optional<std::string> cLine = oProgress.update(nSent, nSeconds)) {
                    _Reporter.progress(*cLine);
                }
            };
            SiteFile oPut;
            Outcome oOutcome = oSite.put(oUpload, oPut);
            _Resent += oPut._Resent;
            _TriedAgain += oPut._TriedAgain ? 1 : 0;
            if (oOutcome.ok()) {
                oWork._ServerTime = oPut._Time;
                oWork._ServerSize = oPut._AsListed && oPut._Time ? oPut._Size : std::nullopt;
            }
            return oOutcome;
        },
        [&](std::size_t nAt, const Outcome& oOutcome) {
            FileWork& oWork = _Work._Files[aSend[nAt]];
            const SourceFile& oFile = _Work.fileOf(oWork);
            if (oOutcome.ok()) {
                oWork._Sent = true;
                _Reporter.sent(oFile._Path, oFile._Size);
                return;
            }
            oWork._Failure = oOutcome.failure();
            oWork._Interrupted = oOutcome.interrupted();
            if (oOutcome.failure() == Failure::NotTried) {
                return;
            }
            _Console.error("error: cannot send " + oFile._Path + ": " + oOutcome.message());
            if (oOutcome.failure() != Failure::Rejected && oOutcome.failure() != Failure::Local) {
                stop(oOutcome);
            }
        });
}

void Publication::readServerTimes() {
    if (stopped()) {
        return;
    }
    Outcome oOutcome = UploadTimes::read(_Pool, _Work, _ZoneOffset,
                                         [this](RemoteSite& oSite) { keepLock(oSite); });
    if (!oOutcome.ok()) {
        stop(oOutcome);
    }
}

bool Publication::anyFailed() const {
    return stopped() || !_OtherFailures.empty() || _Work.anyFailed();
}

void Publication::removeStale() {
    if (_Options._Keep || !_StateOwned || anyFailed()) {
        return;
    }
    // Views of the tree's own paths, not a copy of each.
    std::vector<std::string_view> aSource(_Tree.folders().begin(), _Tree.folders().end());
    for (const SourceFile& oFile : _Tree.files()) {
        aSource.emplace_back(oFile._Path);
    }
    // A link to nothing is likely a build gone wrong: what it replaced stays.
    aSource.insert(aSource.end(), _Tree.dangling().begin(), _Tree.dangling().end());
    // A file refused for its name has not left the source.
    aSource.insert(aSource.end(), _Tree.reserved().begin(), _Tree.reserved().end());
    RemovalPlan oPlan(_OldState, std::move(aSource), _Options._Skip);
    StaleRemoval oRemoval(_Pool.first(), _Console, _Changes);
    oRemoval.consult(_Inventory);
    oRemoval.run(oPlan, _OldState);
    _Dropped = oRemoval.dropped();
    _Removed = oRemoval.removed();
    _OtherFailures.insert(_OtherFailures.end(), oRemoval.refused(), Failure::Rejected);
    if (!oRemoval.broken().ok()) {
        stop(oRemoval.broken());
    }
}

void Publication::saveState() {
    const FolderWork& oRoot = _Work.root();
    if (oRoot.failed() || stopped()) {
        return;
    }
    RunRecord oRecord = _Work.record();
    oRecord._Where = _Where;
    oRecord._SetsTimes = _SetsTimes;
    oRecord._Dropped = std::move(_Dropped);
    if (NextState::leavesAsRead(_OldState, oRecord)) {
        return;
    }
    SiteUpload oUpload;
    // The old state is no longer needed after this: moved, not copied.
    oUpload._Text = NextState::text(std::move(_OldState), oRecord);
    // The same text is not written again (a failed digest counts as another text).
    if (oUpload._Text.size() == _OldStateSize && !_OldStateDigest.empty() &&
        Sha256::digest(oUpload._Text) == _OldStateDigest) {
        return;
    }
    std::string cRemote = RemotePath::join(_Base, ReservedNames::stateFile());
    oUpload._Path = ReservedNames::stateFile();
    oUpload._Exists = _OldStateSize != 0;
    SiteFile oPut;
    // With -whatif not written.
    Outcome oOutcome = _Changes.put(_Pool.first(), oUpload, oPut);
    if (!oOutcome.ok() && _SetsTimes) {
        // The old one stays: what it does not know, a later run only leaves in place.
        _Console.line("warning: cannot write the state file " + cRemote +
                      " (files of this run are not removed once they leave the source): " +
                      oOutcome.message());
    } else if (!oOutcome.ok()) {
        _Console.error("error: cannot write the state file " + cRemote +
                       " (the next run sends every file): " + oOutcome.message());
        _OtherFailures.push_back(oOutcome.failure());
    }
    if (oOutcome.passing()) {
        // Broken for good: the lock goes on a fresh connection.
        stop(oOutcome);
    }
}

RunCounts Publication::counts() const {
    RunCounts oCounts;
    _Work.count(oCounts);
    oCounts._Sent = _Reporter.sentCount();
    oCounts._SentBytes = _Reporter.sentBytes();
    oCounts._ToSend = _ToSend;
    oCounts._Removed = _Removed;
    oCounts._Resent = _Resent.load();
    oCounts._TriedAgain = _TriedAgain.load();
    oCounts._Other = _OtherFailures.size();
    return oCounts;
}

void Publication::report() const {
    _Reporter.stoppedBy(_StopFailure, _StopMessage);
    if (_Stopped.load()) {
        // Also where nothing else failed with it: a removal, the state file.
        _Reporter.count(_StopFailure);
    }
    _Work.report(_Reporter);
    for (Failure nFailure : _OtherFailures) {
        _Reporter.count(nFailure);
    }
}

}  // namespace ftpdeploy
