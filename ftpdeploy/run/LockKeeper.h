#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "run/DestinationLock.h"
#include "run/SitePool.h"

namespace ftpdeploy {

// Keeps a held lock alive while every site of the pool is busy with one
// long transfer: when no site has refreshed the owner file for one and a
// half refresh periods, it refreshes it over a connection of its own, made
// on first need and kept, so that no transfer is disturbed. It runs from
// construction to destruction, looking at the lock every oLook (the lock's
// clock says whether it is due).
class LockKeeper {
public:
    static constexpr std::chrono::milliseconds oLookEvery{250};

    LockKeeper(DestinationLock& oLock, const SitePool& oPool,
               std::chrono::milliseconds oLook = oLookEvery);
    ~LockKeeper();
    LockKeeper(const LockKeeper&) = delete;
    LockKeeper& operator=(const LockKeeper&) = delete;

private:
    void keep();

    DestinationLock& _Lock;
    const SitePool& _Pool;
    std::chrono::milliseconds _Look;
    std::unique_ptr<RemoteSite> _Site;
    std::mutex _Guard;
    std::condition_variable _Wake;
    bool _Ending = false;
    std::thread _Thread;
};

}  // namespace ftpdeploy
