#include "run/LockKeeper.h"

namespace ftpdeploy {

LockKeeper::LockKeeper(DestinationLock& oLock, const SitePool& oPool,
                       std::chrono::milliseconds oLook)
    : _Lock(oLock), _Pool(oPool), _Look(oLook), _Thread([this] { keep(); }) {}

LockKeeper::~LockKeeper() {
    {
        std::lock_guard<std::mutex> oGuard(_Guard);
        _Ending = true;
    }
    _Wake.notify_all();
    _Thread.join();
}

void LockKeeper::keep() {
    std::unique_lock<std::mutex> oGuard(_Guard);
    while (!_Wake.wait_for(oGuard, _Look, [this] { return _Ending; })) {
        if (!_Lock.overdue(1.5)) {
            continue;
        }
        // The end waits for no refresh to begin, only for one under way.
        oGuard.unlock();
        if (!_Site) {
            _Site = _Pool.extra();
        }
        // A server that refuses the further connection: tried again at the next period.
        _Lock.refresh(*_Site);
        oGuard.lock();
    }
}

}  // namespace ftpdeploy
