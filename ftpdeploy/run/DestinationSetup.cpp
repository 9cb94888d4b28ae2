#include "run/DestinationSetup.h"

#include "base/RemotePath.h"
#include "platform/StopSignal.h"

namespace ftpdeploy {

DestinationSetup::DestinationSetup(const Options& oOptions, Console& oConsole, SitePool& oPool,
                                   TemporaryNames& oNames, SiteChanges& oChanges,
                                   std::string cBase)
    : _Options(oOptions),
      _Console(oConsole),
      _Pool(oPool),
      _Names(oNames),
      _Changes(oChanges),
      _Base(std::move(cBase)) {}

DestinationSetup::~DestinationSetup() {
    // The pool's thread writing the owner file uses the lock.
    if (_Naming) {
        _Pool.first();
    }
}

bool DestinationSetup::prepare() {
    if (!_Changes.writes()) {
        ensure();
        return true;
    }
    return takeLock();
}

void DestinationSetup::fail(const Outcome& oOutcome) {
    _Failure = oOutcome.failure();
    _Changes.folderFailed(_Base, oOutcome);
    if (oOutcome.failure() != Failure::Rejected) {
        _Stop = oOutcome;
    }
}

void DestinationSetup::ensure() {
    RemoteSite& oSite = _Pool.first();
    bool bThere = false;
    Outcome oOutcome = oSite.hasFolder("", bThere);
    if (oOutcome.ok() && !bThere) {
        FolderChange oChange;
        oChange._Parents = true;
        oChange._SurelyMissing = true;
        oChange._Shown = _Base;
        // Only trying would tell, and -whatif changes nothing.
        oChange._WhatIfNote =
            "note: -whatif has not checked that the server lets " + _Options._User + " create " +
            _Base +
            (_Options._Dest.starts_with("/")
                 ? " (a -dest from / starts at the server's root unless the server confines the"
                   " account to its home; a relative one starts in the home)"
                 : "");
        bool bMade = false;
        // The destination may lack its parents too.
        oOutcome = _Changes.makeFolder(oSite, oChange, bMade);
        if (oOutcome.ok()) {
            _Created = bMade;
            _Existed = !bMade;
            return;
        }
    }
    if (!oOutcome.ok()) {
        fail(oOutcome);
        return;
    }
    // Made by this run a moment ago, before the lock was refused in it.
    _Existed = !_Created;
}

bool DestinationSetup::takeLock() {
    Outcome oFailure;
    DestinationLock::Result nResult = DestinationLock::Result::Unavailable;
    for (int nTry = 0; nTry < 2 && nResult == DestinationLock::Result::Unavailable; ++nTry) {
        _Lock = std::make_unique<DestinationLock>(_Base, _Names.runId(), _Console);
        _Lock->setStaleSeconds(_Options._LockAgeSeconds);
        _Lock->setProbe(RemotePath::leaf(_Names.upload(_Base)));
        if (nTry == 0 && _Base != "/") {
            _Lock->setBaseMaker([this](RemoteSite& oSite, Outcome& oFailure) {
                FolderChange oChange;
                oChange._Shown = _Base;
                bool bMade = false;
                oFailure = _Changes.makeNewFolder(oSite, oChange, bMade);
                _Created = bMade;
                return bMade;
            });
        }
        nResult = _Lock->claim(_Pool.first(), _Options._LockWaitSeconds, oFailure);
        if (nResult != DestinationLock::Result::Unavailable || nTry > 0) {
            break;
        }
        ensure();
        if (_Failure != Failure::None || !_Stop.ok()) {
            break;
        }
        // Made now, or found: another run may have made it since the lock's
        // folder was refused, and its lock is not in it yet. Once more; where
        // it is refused again the server lets no lock folder be made in it.
    }
    if (nResult == DestinationLock::Result::Taken) {
        if (!_Created) {
            _Existed = true;
        }
        // What is read of the destination now is no other run's half-way
        // state: the further sites may read it while the first names the lock.
        _Naming = true;
        if (!_Pool.aside([this](RemoteSite& oSite) { _Named = _Lock->name(oSite, _NameFailure); })) {
            settle();
        }
        return true;
    }
    if (nResult == DestinationLock::Result::Held) {
        _LockHeld = true;
        return false;
    }
    judge(nResult, oFailure);
    return true;
}

void DestinationSetup::settle() {
    if (!_Naming) {
        return;
    }
    // Waits for the owner file.
    _Pool.first();
    _Naming = false;
    judge(_Named, _NameFailure);
}

void DestinationSetup::release(bool bFresh) {
    settle();
    if (!_Lock || !_Lock->taken()) {
        return;
    }
    if (bFresh) {
        _Pool.first().renew();
    }
    _Lock->release(_Pool.first());
}

void DestinationSetup::judge(DestinationLock::Result nResult, const Outcome& oFailure) {
    if (nResult == DestinationLock::Result::Broken) {
        _Console.error("error: cannot lock the destination: " + oFailure.message());
        _Stop = oFailure;
    } else if (nResult == DestinationLock::Result::Unavailable && _Failure == Failure::None &&
               _Stop.ok() && StopSignal::received() == 0) {
        _Console.line("warning: cannot lock the destination, going on without the lock: " +
                      oFailure.message());
    }
}

}  // namespace ftpdeploy
