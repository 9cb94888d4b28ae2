#include "run/Publication.h"

#include <algorithm>
#include <map>

#include "base/RemotePath.h"
#include "base/TransferProgress.h"
#include "names/ReservedNames.h"
#include "plan/ListingZone.h"
#include "plan/NextState.h"
#include "plan/StateTrust.h"
#include "platform/StopSignal.h"
#include "run/LockKeeper.h"
#include "run/StaleRemoval.h"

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
      _SetsTimes(oPool.first().setsTimes()) {
    _Folders.push_back(FolderWork());
    for (const std::string& cFolder : _Tree.folders()) {
        FolderWork oFolder;
        oFolder._Path = cFolder;
        _Folders.push_back(oFolder);
    }
}

void Publication::run() {
    if (_Options._WhatIf) {
        prepareDestination();
    } else if (!lock()) {
        return;
    }
    takeInventory();
    loadState();
    removeLeftovers();
    prepareFolders(SendPlan::make(_Tree.folders(), _Tree.files(), _Inventory, _OldState, _SetsTimes));
    {
        // Again, with what the folders showed: a folder made now holds nothing yet.
        SendPlan oPlan =
            SendPlan::make(_Tree.folders(), _Tree.files(), _Inventory, _OldState, _SetsTimes);
        _Files.reserve(oPlan.files().size());
        for (const FileStep& oStep : oPlan.files()) {
            FileWork oWork;
            oWork._Step = oStep;
            const FolderWork& oFolder =
                folderOf(RemotePath::folderOf(_Tree.files()[oStep._File]._Path));
            oWork._Failure = oFolder._Failure;
            _Files.push_back(oWork);
        }
    }
    keepLock(_Pool.first());
    {
        // Also while every connection is busy with one long transfer.
        std::unique_ptr<LockKeeper> oKeeper;
        if (_Lock && _Lock->taken()) {
            oKeeper = std::make_unique<LockKeeper>(*_Lock, _Pool);
        }
        check();
        send();
    }
    // The other connections go first: a server that counts connections lets
    // the first start afresh if it must.
    _Pool.keepFirstOnly();
    keepLock(_Pool.first());
    readServerTimes();
    keepLock(_Pool.first());
    removeStale();
    saveState();
    unlock();
}

void Publication::keepLock(RemoteSite& oSite) {
    // Between requests, never in the middle of one.
    if (_Lock && !stopped()) {
        _Lock->refresh(oSite);
    }
}

Publication::FolderWork& Publication::folderOf(const std::string& cPath) {
    if (cPath.empty()) {
        return _Folders.front();
    }
    const std::vector<std::string>& aFolders = _Tree.folders();
    auto oFound = std::lower_bound(aFolders.begin(), aFolders.end(), cPath);
    return _Folders[1 + static_cast<std::size_t>(oFound - aFolders.begin())];
}

std::string Publication::shown(const FolderWork& oFolder) const {
    return oFolder._Path.empty() ? _Base : oFolder._Path + "/";
}

void Publication::stop(const Outcome& oOutcome) {
    std::lock_guard<std::mutex> oGuard(_Progress);
    if (!_Stopped.load()) {
        _StopFailure = oOutcome.failure();
        _StopMessage = oOutcome.message();
        _Stopped = true;
    }
}

bool Publication::stopped() const {
    return _Stopped.load() || StopSignal::received() != 0;
}

void Publication::failFolder(FolderWork& oFolder, const Outcome& oOutcome) {
    oFolder._Failure = oOutcome.failure();
    _Console.error((_Options._WhatIf ? "error: folder " : "error: cannot create folder ") +
                   shown(oFolder) + ": " + oOutcome.message());
    if (oOutcome.failure() != Failure::Rejected) {
        stop(oOutcome);
    }
}

void Publication::prepareDestination() {
    FolderWork& oRoot = _Folders.front();
    RemoteSite& oSite = _Pool.first();
    bool bThere = false;
    Outcome oOutcome = oSite.hasFolder("", bThere);
    if (oOutcome.ok() && !bThere) {
        if (_Options._WhatIf) {
            oRoot._Created = true;
            _Console.line("would create folder " + _Base);
            // Only trying would tell, and -whatif changes nothing.
            _Console.line("note: -whatif has not checked that the server lets " + _Options._User +
                          " create " + _Base +
                          (_Options._Dest.starts_with("/")
                               ? " (a -dest from / starts at the server's root unless the server"
                                 " confines the account to its home; a relative one starts in the"
                                 " home)"
                               : ""));
            return;
        }
        bool bMade = false;
        // The destination may lack its parents too.
        oOutcome = oSite.makeFolder("", true, bMade);
        if (oOutcome.ok()) {
            oRoot._Created = bMade;
            oRoot._Existed = !bMade;
            if (bMade) {
                _Console.line("created folder " + _Base);
            }
            return;
        }
    }
    if (!oOutcome.ok()) {
        failFolder(oRoot, oOutcome);
        return;
    }
    oRoot._Existed = true;
}

bool Publication::lock() {
    // The lock is made in the destination, so taking it shows that the
    // destination exists; only when it cannot be made is the destination looked for.
    FolderWork& oRoot = _Folders.front();
    Outcome oFailure;
    DestinationLock::Result nResult = DestinationLock::Result::Unavailable;
    for (int nTry = 0; nTry < 2 && nResult == DestinationLock::Result::Unavailable; ++nTry) {
        _Lock = std::make_unique<DestinationLock>(_Base, _Names.runId(), _Console);
        _Lock->setStaleSeconds(_Options._LockAgeSeconds);
        _Lock->setProbe(RemotePath::leaf(_Names.upload(_Base)));
        nResult = _Lock->take(_Pool.first(), _Options._LockWaitSeconds, oFailure);
        if (nResult != DestinationLock::Result::Unavailable || nTry > 0) {
            break;
        }
        prepareDestination();
        if (!oRoot._Created) {
            // It was there: the server lets no lock folder be made in it.
            break;
        }
    }
    switch (nResult) {
    case DestinationLock::Result::Taken:
        if (!oRoot._Created) {
            oRoot._Existed = true;
        }
        return true;
    case DestinationLock::Result::Held:
        _LockHeld = true;
        return false;
    case DestinationLock::Result::Broken:
        _Console.error("error: cannot lock the destination: " + oFailure.message());
        stop(oFailure);
        return true;
    case DestinationLock::Result::Unavailable:
        if (oRoot.failed() || stopped()) {
            return true;
        }
        _Console.line("warning: cannot lock the destination, going on without the lock: " +
                      oFailure.message());
        return true;
    }
    return true;
}

void Publication::unlock() {
    if (!_Lock || !_Lock->taken()) {
        return;
    }
    if (stopped()) {
        // The run stopped because connections broke: on a fresh one.
        _Pool.first().renew();
    }
    _Lock->release(_Pool.first());
}

void Publication::takeInventory() {
    const FolderWork& oRoot = _Folders.front();
    if (oRoot._Created) {
        // A new destination holds nothing.
        _Inventory._Listings[""] = SiteListing();
        return;
    }
    if (!oRoot._Existed || stopped()) {
        return;
    }
    RemoteSite& oSite = _Pool.first();
    auto fnList = [&](const std::string& cFolder) {
        SiteListing oListing;
        Outcome oOutcome = oSite.list(cFolder, oListing);
        if (oOutcome.ok()) {
            _Inventory._Listings[cFolder] = std::move(oListing);
        } else if (oOutcome.failure() != Failure::Rejected) {
            stop(oOutcome);
        }
    };
    fnList("");
    // Only folders the listing above them shows: the others are not there, or not known.
    for (const std::string& cFolder : _Tree.folders()) {
        if (stopped()) {
            return;
        }
        const SiteListing* oParent = _Inventory.listing(RemotePath::folderOf(cFolder));
        const SiteEntry* oEntry = oParent ? oParent->find(RemotePath::leaf(cFolder)) : nullptr;
        if (oEntry != nullptr && oEntry->_Kind == SiteEntry::Kind::Folder) {
            fnList(cFolder);
        }
    }
}

void Publication::removeLeftovers() {
    // Only the holder of the lock knows that no other run is using them.
    if (stopped() || (!_Options._WhatIf && (!_Lock || !_Lock->taken()))) {
        return;
    }
    RemoteSite& oSite = _Pool.first();
    // Old copies renamed back: their final names, as the plan must see them.
    std::vector<std::pair<std::string, SiteEntry>> aBack;
    for (const auto& [cFolder, oListing] : _Inventory._Listings) {
        if (stopped()) {
            break;
        }
        for (const auto& [cName, oEntry] : oListing.entries()) {
            if (oEntry._Kind == SiteEntry::Kind::Folder || !_Names.isLeftover(cName)) {
                continue;
            }
            std::string cPath = cFolder.empty() ? cName : cFolder + "/" + cName;
            if (_OldState.find(cPath) != nullptr) {
                // Published by a run under that name: a file, not a temporary.
                continue;
            }
            if (TemporaryNames::kindOf(cName) == TemporaryNames::Kind::Aside) {
                settleAside(cFolder, cName, oEntry, aBack);
                continue;
            }
            if (_Options._WhatIf) {
                _Console.line("would remove the temporary " + cPath + " of an earlier run");
                continue;
            }
            Outcome oOutcome = oSite.removeFile(cPath);
            if (oOutcome.ok()) {
                _Console.line("removed the temporary " + cPath + " of an earlier run");
            } else {
                _Console.line("note: cannot remove the temporary " + cPath + " of an earlier run: " +
                              oOutcome.message());
            }
        }
    }
    for (const auto& [cPath, oEntry] : aBack) {
        _Inventory._Listings[RemotePath::folderOf(cPath)].add(RemotePath::leaf(cPath), oEntry);
    }
}

std::string Publication::finalNameOf(const std::string& cFolder, const std::string& cMark) const {
    // The copy sits beside its final name: a name of that folder on the
    // server, in the source or in the state file.
    std::set<std::string> aNames;
    for (const auto& [cName, oEntry] : _Inventory._Listings.at(cFolder).entries()) {
        aNames.insert(cName);
    }
    for (const SourceFile& oFile : _Tree.files()) {
        if (RemotePath::folderOf(oFile._Path) == cFolder) {
            aNames.insert(RemotePath::leaf(oFile._Path));
        }
    }
    for (const auto& [cPath, oEntry] : _OldState.files()) {
        if (RemotePath::folderOf(cPath) == cFolder) {
            aNames.insert(RemotePath::leaf(cPath));
        }
    }
    for (const std::string& cName : aNames) {
        if (TemporaryNames::markOf(cName) == cMark) {
            return cName;
        }
    }
    return std::string();
}

void Publication::settleAside(const std::string& cFolder, const std::string& cName,
                              const SiteEntry& oEntry,
                              std::vector<std::pair<std::string, SiteEntry>>& aBack) {
    auto fnPath = [&](const std::string& cLeaf) {
        return cFolder.empty() ? cLeaf : cFolder + "/" + cLeaf;
    };
    std::string cPath = fnPath(cName);
    std::string cMark;
    TemporaryNames::kindOf(cName, nullptr, &cMark);
    std::string cFinal = cMark.empty() ? std::string() : finalNameOf(cFolder, cMark);
    const SiteListing& oListing = _Inventory._Listings.at(cFolder);
    const SiteEntry* pFinal = cFinal.empty() ? nullptr : oListing.find(cFinal);
    bool bWhole = pFinal != nullptr && pFinal->_Kind == SiteEntry::Kind::File;
    bool bMissing = !cFinal.empty() && pFinal == nullptr && oListing.complete();
    if (!bWhole && !bMissing) {
        // The only copy of an old file, and no name known to be its own.
        _Console.line("note: " + cPath +
                      " holds an old file that an earlier run moved aside: left in place");
        return;
    }
    std::string cFinalPath = fnPath(cFinal);
    // Its final name only ever held a whole file: the copy is no longer needed.
    std::string cWhat = bWhole ? " the old copy " + cPath + " of " + cFinalPath +
                                     " that an earlier run moved aside"
                               : " the old copy " + cPath + " back to " + cFinalPath +
                                     ", which an earlier run left without a file";
    if (_Options._WhatIf) {
        _Console.line((bWhole ? "would remove" : "would rename") + cWhat);
        return;
    }
    std::string cDone = (bWhole ? "removed" : "renamed") + cWhat;
    RemoteSite& oSite = _Pool.first();
    Outcome oOutcome = bWhole ? oSite.removeFile(cPath) : oSite.rename(cPath, cFinalPath);
    if (oOutcome.ok()) {
        _Console.line(cDone);
        if (!bWhole) {
            aBack.emplace_back(cFinalPath, oEntry);
        }
    } else if (oOutcome.failure() == Failure::Rejected) {
        _Console.line("note: cannot settle the old copy " + cPath + " of " + cFinalPath + ": " +
                      oOutcome.message());
    } else {
        stop(oOutcome);
    }
}

void Publication::loadState() {
    const FolderWork& oRoot = _Folders.front();
    if (!oRoot._Existed || stopped()) {
        // A new destination: nothing of it to remove.
        _StateOwned = !oRoot.failed();
        return;
    }
    // Downloading a state file that is not there throws some servers' replies out of step.
    if (StateTrust::surelyAbsent(_Inventory.listing(""))) {
        _StateOwned = true;
        return;
    }
    RemoteSite& oSite = _Pool.first();
    std::string cText;
    Outcome oOutcome = oSite.read(ReservedNames::stateFile(), cText);
    StateTrust oTrust;
    if (oOutcome.ok()) {
        oTrust = StateTrust::read(std::move(cText), _Where, _SetsTimes);
    } else if (oSite.readOverflowed()) {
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
    _OldStateText = std::move(oTrust._Text);
    _StateOwned = oTrust._Owned;
}

void Publication::prepareFolders(const SendPlan& oPlan) {
    RemoteSite& oSite = _Pool.first();
    for (std::size_t nAt = 0; nAt < oPlan.folders().size(); ++nAt) {
        const FolderStep& oStep = oPlan.folders()[nAt];
        FolderWork& oFolder = _Folders[nAt + 1];
        const FolderWork& oParent = folderOf(RemotePath::folderOf(oFolder._Path));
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
        std::string cShown = shown(oFolder);
        Outcome oOutcome;
        if (_Options._WhatIf) {
            bool bThere = false;
            if (oStep._Action == FolderStep::Action::Ensure) {
                oOutcome = oSite.hasFolder(oFolder._Path, bThere);
            }
            if (oOutcome.ok()) {
                oFolder._Existed = bThere;
                oFolder._Created = !bThere;
                if (!bThere) {
                    _Console.line("would create folder " + cShown);
                }
            }
        } else {
            bool bMade = false;
            oOutcome = oSite.makeFolder(oFolder._Path, false, bMade);
            if (oOutcome.ok()) {
                oFolder._Created = bMade;
                oFolder._Existed = !bMade;
                if (bMade) {
                    _Console.line("created folder " + cShown);
                }
            }
        }
        if (!oOutcome.ok()) {
            failFolder(oFolder, oOutcome);
            continue;
        }
        if (oFolder._Created) {
            _Inventory._Listings[oFolder._Path] = SiteListing();
            continue;
        }
        // There after all: its listing decides its files.
        SiteListing oListing;
        oOutcome = oSite.list(oFolder._Path, oListing);
        if (oOutcome.ok()) {
            _Inventory._Listings[oFolder._Path] = std::move(oListing);
        } else if (oOutcome.failure() != Failure::Rejected) {
            stop(oOutcome);
        }
    }
}

void Publication::learnListingZone() {
    // From the listings alone where every file shows the same shift; else from
    // the first file to be checked anyway.
    std::int64_t nOffset =
        SendPlan::listingZone(_Tree.files(), _Inventory, _OldState, _SetsTimes);
    FileWork* pSampled = nullptr;
    for (FileWork& oWork : _Files) {
        if (nOffset != 0) {
            break;
        }
        if (oWork._Failure != Failure::None || oWork._Step._Action != FileStep::Action::Check) {
            continue;
        }
        const SourceFile& oFile = fileOf(oWork);
        const SiteListing* oListing = _Inventory.listing(RemotePath::folderOf(oFile._Path));
        const SiteEntry* oEntry = oListing ? oListing->find(RemotePath::leaf(oFile._Path)) : nullptr;
        if (oEntry == nullptr || !oEntry->_Time || oEntry->_Precision != TimePrecision::Minutes) {
            continue;
        }
        ServerFile oServer;
        if (!_Pool.first().inspect(oFile._Path, oServer).ok()) {
            // The checks after this say it.
            return;
        }
        oWork._Step = SendPlan::decide(oWork._Step._File, oFile, oServer, _OldState, _SetsTimes);
        pSampled = &oWork;
        if (oServer._Kind == ServerFile::Kind::File && oServer._Time) {
            nOffset = ListingZone::of(ListingZone::difference(*oEntry->_Time, *oServer._Time))
                          .value_or(0);
        }
        break;
    }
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
    for (FileWork& oWork : _Files) {
        if (&oWork != pSampled && oWork._Failure == Failure::None) {
            oWork._Step = oPlan.files()[oWork._Step._File];
        }
    }
}

void Publication::check() {
    learnListingZone();
    std::vector<std::size_t> aCheck;
    for (std::size_t nIndex = 0; nIndex < _Files.size(); ++nIndex) {
        const FileWork& oWork = _Files[nIndex];
        if (oWork._Failure == Failure::None && oWork._Step._Action == FileStep::Action::Check) {
            aCheck.push_back(nIndex);
        }
    }
    if (aCheck.empty()) {
        return;
    }
    _Pool.run(
        aCheck.size(),
        [&](RemoteSite& oSite, std::size_t nAt) {
            FileWork& oWork = _Files[aCheck[nAt]];
            if (stopped()) {
                return Outcome(Failure::NotTried, "not tried");
            }
            keepLock(oSite);
            ServerFile oServer;
            Outcome oOutcome = oSite.inspect(fileOf(oWork)._Path, oServer);
            if (oOutcome.ok()) {
                oWork._Step = SendPlan::decide(oWork._Step._File, fileOf(oWork), oServer, _OldState,
                                               _SetsTimes);
            }
            return oOutcome;
        },
        [&](std::size_t nAt, const Outcome& oOutcome) {
            FileWork& oWork = _Files[aCheck[nAt]];
            if (oOutcome.ok()) {
                return;
            }
            oWork._Failure = oOutcome.failure();
            if (oOutcome.failure() != Failure::NotTried) {
                _Console.error("error: cannot check " + fileOf(oWork)._Path + ": " + oOutcome.message());
                stop(oOutcome);
            }
        });
}

void Publication::send() {
    std::vector<std::size_t> aSend;
    std::size_t nUnchanged = 0;
    std::uint64_t nBytes = 0;
    for (std::size_t nIndex = 0; nIndex < _Files.size(); ++nIndex) {
        const FileWork& oWork = _Files[nIndex];
        if (oWork._Failure != Failure::None) {
            continue;
        }
        if (oWork._Step._Action == FileStep::Action::Send) {
            _Files[nIndex]._Queued = true;
            aSend.push_back(nIndex);
            nBytes += fileOf(oWork)._Size;
        } else if (oWork._Step._Action == FileStep::Action::Keep) {
            ++nUnchanged;
        }
    }
    _ToSend = aSend.size();
    _Reporter.unchanged(nUnchanged);
    _Reporter.toSend(aSend.size(), nBytes);
    if (_Options._WhatIf) {
        for (std::size_t nAt = 0; nAt < aSend.size(); ++nAt) {
            const SourceFile& oFile = fileOf(_Files[aSend[nAt]]);
            _Reporter.wouldSend(nAt + 1, oFile._Path, oFile._Size);
        }
        return;
    }
    _Pool.run(
        aSend.size(),
        [&](RemoteSite& oSite, std::size_t nAt) {
            if (stopped()) {
                return Outcome(Failure::NotTried, "not tried");
            }
            keepLock(oSite);
            FileWork& oWork = _Files[aSend[nAt]];
            const SourceFile& oFile = fileOf(oWork);
            TransferProgress oProgress(oFile._Path, oFile._Size);
            SiteUpload oUpload;
            oUpload._Path = oFile._Path;
            oUpload._Local = _Tree.local(oFile);
            oUpload._Size = oFile._Size;
            oUpload._Time = oFile._Time;
            oUpload._Exists = oWork._Step._Exists;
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
            }
            return oOutcome;
        },
        [&](std::size_t nAt, const Outcome& oOutcome) {
            FileWork& oWork = _Files[aSend[nAt]];
            const SourceFile& oFile = fileOf(oWork);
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
    // A site that gave no time with the upload shows it in the folder's
    // listing: one listing for all the files a folder received.
    std::map<std::string, std::vector<FileWork*>> aByFolder;
    for (FileWork& oWork : _Files) {
        if (oWork._Sent && !oWork._ServerTime) {
            aByFolder[RemotePath::folderOf(fileOf(oWork)._Path)].push_back(&oWork);
        }
    }
    RemoteSite& oSite = _Pool.first();
    for (const auto& [cFolder, aSent] : aByFolder) {
        if (stopped()) {
            return;
        }
        Inventory oAfter;
        SiteListing& oListing = oAfter._Listings[cFolder];
        Outcome oOutcome = oSite.list(cFolder, oListing);
        if (!oOutcome.ok()) {
            if (oOutcome.failure() != Failure::Rejected) {
                stop(oOutcome);
            }
            // Unrecorded times only cost the next run a send.
            continue;
        }
        oListing.shift(-_ZoneOffset);
        for (FileWork* pWork : aSent) {
            const SourceFile& oFile = fileOf(*pWork);
            ServerFile oServer = oAfter.file(oFile._Path);
            // A listing line without an exact time: the file's own.
            if (oServer._Kind != ServerFile::Kind::File || !oServer._Size || !oServer._Time) {
                oOutcome = oSite.inspect(oFile._Path, oServer);
                if (!oOutcome.ok() && oOutcome.failure() != Failure::Rejected) {
                    stop(oOutcome);
                    return;
                }
            }
            // Another size means someone wrote the file since: it stays unrecorded.
            if (oOutcome.ok() && oServer._Kind == ServerFile::Kind::File &&
                oServer._Size == oFile._Size) {
                pWork->_ServerSize = oServer._Size;
                pWork->_ServerTime = oServer._Time;
            }
        }
    }
}

bool Publication::anyFailed() const {
    auto fnFailed = [](const auto& oWork) { return oWork._Failure != Failure::None; };
    return stopped() || !_OtherFailures.empty() ||
           std::any_of(_Files.begin(), _Files.end(), fnFailed) ||
           std::any_of(_Folders.begin(), _Folders.end(), fnFailed);
}

void Publication::removeStale() {
    if (_Options._Keep || !_StateOwned || anyFailed()) {
        return;
    }
    std::set<std::string> aSource(_Tree.folders().begin(), _Tree.folders().end());
    for (const SourceFile& oFile : _Tree.files()) {
        aSource.insert(oFile._Path);
    }
    // A link to nothing is likely a build gone wrong: what it replaced stays.
    aSource.insert(_Tree.dangling().begin(), _Tree.dangling().end());
    // A file refused for its name has not left the source.
    aSource.insert(_Tree.reserved().begin(), _Tree.reserved().end());
    RemovalPlan oPlan(_OldState, aSource, _Options._Skip);
    StaleRemoval oRemoval(_Pool.first(), _Console, _Options._WhatIf);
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
    const FolderWork& oRoot = _Folders.front();
    if (_Options._WhatIf || oRoot.failed() || stopped()) {
        return;
    }
    RunRecord oRecord;
    oRecord._Where = _Where;
    oRecord._SetsTimes = _SetsTimes;
    oRecord._Dropped = std::move(_Dropped);
    for (const FolderWork& oFolder : _Folders) {
        if (oFolder._Created && !oFolder._Path.empty()) {
            oRecord._MadeFolders.push_back(oFolder._Path);
        }
    }
    // In the source's order, which is that of the paths.
    for (const FileWork& oWork : _Files) {
        const SourceFile& oFile = fileOf(oWork);
        if (oWork._Step._Action == FileStep::Action::Keep) {
            oRecord._Unchanged.push_back(oFile._Path);
        }
        if (oWork._Sent) {
            oRecord._Sent.emplace_back(
                oFile._Path, StateEntry{oFile._Size, oFile._Time, oWork._ServerTime, oWork._ServerSize});
        }
    }
    SiteUpload oUpload;
    // The old state is no longer needed after this: moved, not copied.
    oUpload._Text = NextState::text(std::move(_OldState), oRecord);
    if (oUpload._Text == _OldStateText) {
        return;
    }
    std::string cRemote = RemotePath::join(_Base, ReservedNames::stateFile());
    oUpload._Path = ReservedNames::stateFile();
    oUpload._Exists = !_OldStateText.empty();
    SiteFile oPut;
    Outcome oOutcome = _Pool.first().put(oUpload, oPut);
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
    oCounts._Files = _Tree.files().size();
    oCounts._Sent = _Reporter.sentCount();
    oCounts._SentBytes = _Reporter.sentBytes();
    oCounts._ToSend = _ToSend;
    oCounts._Removed = _Removed;
    oCounts._Resent = _Resent.load();
    oCounts._TriedAgain = _TriedAgain.load();
    oCounts._Other = _OtherFailures.size();
    for (const FileWork& oWork : _Files) {
        bool bChecked = oWork._Failure == Failure::None || oWork._Queued;
        oCounts._Unchanged += bChecked && oWork._Step._Action == FileStep::Action::Keep ? 1 : 0;
        oCounts._BytesToSend += oWork._Queued ? fileOf(oWork)._Size : 0;
        if (oWork._Failure != Failure::None) {
            ++oCounts._FailedFiles;
            oCounts._NotTried += oWork._Failure == Failure::NotTried ? 1 : 0;
            if (oWork._Interrupted) {
                oCounts._Interrupted.push_back(fileOf(oWork)._Path);
            }
        }
    }
    for (const FolderWork& oFolder : _Folders) {
        oCounts._FailedFolders += oFolder.failed() ? 1 : 0;
    }
    return oCounts;
}

void Publication::report() const {
    Reporter& oReporter = _Reporter;
    oReporter.stoppedBy(_StopFailure, _StopMessage);
    if (_Stopped.load()) {
        // Also where nothing else failed with it: a removal, the state file.
        oReporter.count(_StopFailure);
    }
    for (const FileWork& oWork : _Files) {
        if (oWork._Failure != Failure::None) {
            oReporter.count(oWork._Failure);
        }
    }
    for (const FolderWork& oFolder : _Folders) {
        if (oFolder.failed()) {
            oReporter.count(oFolder._Failure);
        }
    }
    for (Failure nFailure : _OtherFailures) {
        oReporter.count(nFailure);
    }
}

}  // namespace ftpdeploy
