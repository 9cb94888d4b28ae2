/*
 * Spreads numbered tasks over several FTP connections, one thread for each connection in use.
 * run() fills a WorkQueue with the indices, and each worker takes one, runs it on its own
 * connection, reports the outcome and marks it finished. A connection refused at its first login
 * hands its index back and leaves, and _GivenUp keeps it out of later runs.
 */
#include "ConnectionPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace ftpdeploy {

namespace {

// The indices still to do; an index handed back by a connection that was
// given up goes to the next one that asks.
class WorkQueue {
public:
    explicit WorkQueue(std::size_t nCount) {
        for (std::size_t nIndex = 0; nIndex < nCount; ++nIndex) {
            _Pending.push_back(nIndex);
        }
    }

    // Waits while the queue is empty but tasks are running, since one of them may still be handed
    // back. Nothing is returned only when both are at zero, which ends the worker.
    std::optional<std::size_t> take() {
        std::unique_lock<std::mutex> oGuard(_Lock);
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
        // Every waiter must wake: the last finish lets all of them end, not just one.
        _Changed.notify_all();
    }

private:
    std::mutex _Lock;
    std::condition_variable _Changed;
    std::deque<std::size_t> _Pending;
    int _Running = 0;
};

}  // namespace

ConnectionPool::ConnectionPool(const ConnectionSettings& oSettings,
                               std::unique_ptr<FtpConnection> oFirst, int nSize,
                               const RetryPolicy& oRetry, Console& oConsole)
    : _Settings(oSettings), _Retry(oRetry), _Console(oConsole) {
    _Connections.push_back(std::move(oFirst));
    for (int nSlot = 1; nSlot < nSize; ++nSlot) {
        _Connections.push_back(std::make_unique<FtpConnection>(_Settings));
    }
    _GivenUp.assign(_Connections.size(), false);
}

int ConnectionPool::size() const {
    int nSize = 0;
    for (bool bGivenUp : _GivenUp) {
        nSize += bGivenUp ? 0 : 1;
    }
    return nSize;
}

void ConnectionPool::run(std::size_t nCount, const Label& fnLabel, const Task& fnTask,
                         const Done& fnDone) {
    WorkQueue oQueue(nCount);
    std::mutex oGivingUp;

    auto fnWork = [&](std::size_t nSlot) {
        FtpConnection& oConnection = *_Connections[nSlot];
        while (std::optional<std::size_t> nIndex = oQueue.take()) {
            auto fnRequest = [&] { return fnTask(oConnection, *nIndex); };
            std::optional<Outcome> oFirst;
            // Slot 0 skips this test, so at least one worker stays to take what the others hand
            // back.
            if (nSlot > 0 && !oConnection.hasLoggedIn()) {
                oFirst = fnRequest();
                Failure nFailure = oFirst->failure();
                // Other failures, such as a rejected command, say nothing about the number of
                // logins and go on to the retry policy below.
                bool bRefused = !oConnection.hasLoggedIn() &&
                                (oFirst->passing() || nFailure == Failure::Login ||
                                 nFailure == Failure::Tls);
                if (bRefused) {
                    // The bits of a vector<bool> share bytes, so even writes to different slots
                    // need the lock; size() reads them under it too.
                    std::lock_guard<std::mutex> oGuard(oGivingUp);
                    _GivenUp[nSlot] = true;
                    _Console.line("the server refused connection " + std::to_string(nSlot + 1) +
                                  " (" + oFirst->message() + "): going on with " +
                                  std::to_string(size()));
                    oQueue.finish(*nIndex);
                    return;
                }
            }
            Outcome oOutcome = _Retry.run(oConnection, fnLabel(*nIndex), fnRequest, oFirst);
            fnDone(*nIndex, oOutcome);
            oQueue.finish(std::nullopt);
        }
    };

    std::vector<std::size_t> aSlots;
    // No more workers than tasks: 3 tasks on 8 connections use 3 slots, and no tasks use none.
    for (std::size_t nSlot = 0; nSlot < _Connections.size() && aSlots.size() < nCount; ++nSlot) {
        if (!_GivenUp[nSlot]) {
            aSlots.push_back(nSlot);
        }
    }
    std::vector<std::thread> aThreads;
    for (std::size_t nAt = 1; nAt < aSlots.size(); ++nAt) {
        aThreads.emplace_back(fnWork, aSlots[nAt]);
    }
    if (!aSlots.empty()) {
        // The calling thread serves the first slot itself, so a pool of one starts no thread.
        fnWork(aSlots.front());
    }
    for (std::thread& oThread : aThreads) {
        oThread.join();
    }
}

}  // namespace ftpdeploy
