#include "run/SitePool.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace ftpdeploy {

namespace {

// The indices still to do, taken by nWorkers connections; an index handed
// back by a connection that was given up, or that stands by, goes to the
// next one that asks. With bZeroForFirst, index 0 waits for the first.
class WorkQueue {
public:
    WorkQueue(std::size_t nCount, std::size_t nWorkers, bool bZeroForFirst) : _Workers(nWorkers) {
        for (std::size_t nIndex = 0; nIndex < nCount; ++nIndex) {
            if (nIndex == 0 && bZeroForFirst) {
                _ForFirst = 0;
            } else {
                _Pending.push_back(nIndex);
            }
        }
    }

    std::optional<std::size_t> take(bool bFirst) {
        std::unique_lock<std::mutex> oGuard(_Lock);
        if (bFirst && _ForFirst) {
            std::size_t nIndex = *_ForFirst;
            _ForFirst.reset();
            ++_Running;
            return nIndex;
        }
        _Changed.wait(oGuard, [this] { return !_Pending.empty() || _Running == 0; });
        if (_Pending.empty()) {
            return std::nullopt;
        }
        std::size_t nIndex = _Pending.front();
        _Pending.pop_front();
        ++_Running;
        return nIndex;
    }

    void finish(std::optional<std::size_t> nHandBack) {
        std::lock_guard<std::mutex> oGuard(_Lock);
        --_Running;
        if (nHandBack) {
            _Pending.push_front(*nHandBack);
        }
        _Changed.notify_all();
    }

    // A connection that takes no more work: its index goes to the others.
    void leave(std::size_t nHandBack) {
        std::lock_guard<std::mutex> oGuard(_Lock);
        --_Workers;
        --_Running;
        _Pending.push_front(nHandBack);
        _Changed.notify_all();
    }

    // Hands the index to the others and waits while they work; false, and
    // the index kept, when there are no others. fnAnnounce is told the
    // others' number before the wait.
    bool standBy(std::size_t nHandBack, const std::function<void(std::size_t)>& fnAnnounce) {
        std::unique_lock<std::mutex> oGuard(_Lock);
        if (_Workers <= 1) {
            return false;
        }
        fnAnnounce(_Workers - 1);
        --_Running;
        _Pending.push_front(nHandBack);
        _Changed.notify_all();
        // Back to work when the others are gone with work left.
        _Changed.wait(oGuard, [this] { return _Pending.empty() ? _Running == 0 : _Workers == 1; });
        return true;
    }

    // A connection that found no more work.
    void done() {
        std::lock_guard<std::mutex> oGuard(_Lock);
        --_Workers;
        _Changed.notify_all();
    }

private:
    std::mutex _Lock;
    std::condition_variable _Changed;
    std::deque<std::size_t> _Pending;
    std::optional<std::size_t> _ForFirst;
    int _Running = 0;
    std::size_t _Workers;
};

}  // namespace

SitePool::SitePool(std::unique_ptr<RemoteSite> oFirst, int nSize, const Maker& fnMake,
                   Console& oConsole)
    : _Make(fnMake), _Console(oConsole) {
    _Sites.push_back(std::move(oFirst));
    for (int nSlot = 1; nSlot < nSize; ++nSlot) {
        _Sites.push_back(fnMake());
    }
    _GivenUp.assign(_Sites.size(), false);
    _Pending.resize(_Sites.size());
}

SitePool::~SitePool() {
    for (Pending& oPending : _Pending) {
        if (oPending._Thread.joinable()) {
            oPending._Thread.join();
        }
    }
}

RemoteSite& SitePool::first() {
    settle(0);
    return *_Sites.front();
}

void SitePool::logInAhead(std::size_t nCount) {
    for (std::size_t nSlot = 1; nSlot < _Sites.size() && nCount > 0; ++nSlot) {
        if (_GivenUp[nSlot] || _Pending[nSlot]._Thread.joinable() || !_Sites[nSlot]->logsInAlone() ||
            _Sites[nSlot]->connected()) {
            continue;
        }
        --nCount;
        _Pending[nSlot]._LoggingIn = true;
        _Pending[nSlot]._Thread =
            std::thread([this, nSlot] { _Pending[nSlot]._Login = _Sites[nSlot]->logIn(); });
    }
}

bool SitePool::aside(const std::function<void(RemoteSite&)>& fnWork) {
    settle(0);
    if (size() <= 1) {
        fnWork(*_Sites.front());
        return false;
    }
    _Pending[0]._Thread = std::thread([this, fnWork] { fnWork(*_Sites.front()); });
    return true;
}

bool SitePool::settle(std::size_t nSlot) {
    Pending& oPending = _Pending[nSlot];
    if (oPending._Thread.joinable()) {
        oPending._Thread.join();
    }
    if (!oPending._LoggingIn) {
        return true;
    }
    oPending._LoggingIn = false;
    const Outcome& oLogin = oPending._Login;
    Failure nFailure = oLogin.failure();
    bool bRefused = !_Sites[nSlot]->connected() &&
                    (oLogin.passing() || nFailure == Failure::Login || nFailure == Failure::Tls);
    if (bRefused || oLogin.serverFull()) {
        giveUp(nSlot, oLogin);
        return false;
    }
    return true;
}

void SitePool::giveUp(std::size_t nSlot, const Outcome& oOutcome) {
    std::lock_guard<std::mutex> oGuard(_GivingUp);
    _GivenUp[nSlot] = true;
    _Sites[nSlot].reset();
    _Console.line("the server refused connection " + std::to_string(nSlot + 1) + ": " +
                  oOutcome.refusal() + ": going on with " + std::to_string(size()));
}

void SitePool::keepFirstOnly() {
    std::vector<std::thread> aClosing;
    for (std::size_t nSlot = 0; nSlot < _Sites.size(); ++nSlot) {
        if (settle(nSlot) && nSlot > 0 && _Sites[nSlot]) {
            // Each says goodbye on its own thread: no one waits for another's reply.
            aClosing.emplace_back([oSite = std::move(_Sites[nSlot])]() mutable { oSite.reset(); });
        }
    }
    for (std::thread& oThread : aClosing) {
        oThread.join();
    }
    _Sites.resize(1);
    _GivenUp.resize(1);
    _Pending.resize(1);
}

int SitePool::size() const {
    int nSize = 0;
    for (bool bGivenUp : _GivenUp) {
        nSize += bGivenUp ? 0 : 1;
    }
    return nSize;
}

void SitePool::run(std::size_t nCount, const Task& fnTask, const Done& fnDone, std::size_t nNew,
                   bool bZeroOnFirst) {
    std::vector<std::size_t> aSlots;
    // Busy with work set aside: the first comes last, for what the others leave.
    bool bFirstBusy = _Pending[0]._Thread.joinable();
    for (std::size_t nSlot = bFirstBusy ? 1 : 0; nSlot < _Sites.size() && aSlots.size() < nCount;
         ++nSlot) {
        if (_GivenUp[nSlot]) {
            continue;
        }
        // A site logging in ahead counts as logged in.
        if (nSlot > 0 && !_Pending[nSlot]._LoggingIn && !_Sites[nSlot]->connected()) {
            if (nNew == 0) {
                continue;
            }
            --nNew;
        }
        aSlots.push_back(nSlot);
    }
    if (bFirstBusy) {
        aSlots.push_back(0);
    }
    WorkQueue oQueue(nCount, aSlots.size(), bZeroOnFirst);

    auto fnWork = [&](std::size_t nSlot) {
        if (!settle(nSlot)) {
            oQueue.done();
            return;
        }
        RemoteSite& oSite = *_Sites[nSlot];
        bool bStoodBy = false;
        while (std::optional<std::size_t> nIndex = oQueue.take(nSlot == 0)) {
            bool bNew = nSlot > 0 && !oSite.connected();
            Outcome oOutcome = fnTask(oSite, *nIndex);
            Failure nFailure = oOutcome.failure();
            bool bRefused = bNew && !oSite.connected() &&
                            (oOutcome.passing() || nFailure == Failure::Login ||
                             nFailure == Failure::Tls);
            // A connection that had to start afresh and found the server full.
            bool bFull = oOutcome.serverFull();
            if (nSlot > 0 && (bRefused || bFull)) {
                giveUp(nSlot, oOutcome);
                oQueue.leave(*nIndex);
                return;
            }
            // The first one is kept for the rest of the run: it waits for the
            // others' places, once, and takes the work again if they all go.
            if (bFull && !bStoodBy &&
                oQueue.standBy(*nIndex, [&](std::size_t nOthers) {
                    _Console.line("the server refused connection 1: " + oOutcome.refusal() +
                                  ": it waits while the other " + std::to_string(nOthers) +
                                  " send");
                })) {
                bStoodBy = true;
                continue;
            }
            fnDone(*nIndex, oOutcome);
            oQueue.finish(std::nullopt);
        }
        oQueue.done();
    };

    std::vector<std::thread> aThreads;
    for (std::size_t nAt = 1; nAt < aSlots.size(); ++nAt) {
        aThreads.emplace_back(fnWork, aSlots[nAt]);
    }
    if (!aSlots.empty()) {
        fnWork(aSlots.front());
    }
    for (std::thread& oThread : aThreads) {
        oThread.join();
    }
}

}  // namespace ftpdeploy
