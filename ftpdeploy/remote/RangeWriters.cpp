/*
 * Runs one thread for each range of a file and waits for them all, waking every oTurn or sooner to
 * look for a stop signal and tell the progress. Once they have ended, the book decides whether the
 * file arrived.
 */
#include "remote/RangeWriters.h"

#include <curl/curl.h>

#include <thread>
#include <vector>

#include "platform/StopSignal.h"

namespace ftpdeploy {

bool RangeWriters::waitForMore(std::unique_lock<std::mutex>& oGuard) {
    // Another writer's range may break and come back.
    if (_Book.givenUp() || _Book.complete() || _Writing == 0) {
        // With no range being written, none can be handed back, and waiting would be for nothing.
        return false;
    }
    _Changed.wait_for(oGuard, oTurn);
    return true;
}

Outcome RangeWriters::run(const std::function<void()>& fnWriter,
                          const std::function<void()>& fnStopping,
                          const std::function<std::uint64_t()>& fnSent,
                          const std::function<void(std::uint64_t, double)>& fnProgress) {
    auto oStart = std::chrono::steady_clock::now();
    std::size_t nRanges = _Book.ranges().size();
    std::vector<std::thread> aThreads;
    {
        std::lock_guard<std::mutex> oGuard(_Lock);
        // Set before the first thread starts, so that a writer that ends early is already counted.
        // The loop below ends only at 0, so fnWriter has to see to the lowering.
        _Running = static_cast<int>(nRanges);
    }
    for (std::size_t nAt = 0; nAt < nRanges; ++nAt) {
        aThreads.emplace_back(fnWriter);
    }
    {
        // Each writer's requests are bounded by the timeouts and end at a
        // stop signal; its tries by the book.
        std::unique_lock<std::mutex> oGuard(_Lock);
        while (_Running > 0) {
            _Changed.wait_for(oGuard, oTurn);
            if (StopSignal::received() != 0 && !_Stop) {
                _Stop = true;
                if (fnStopping) {
                    fnStopping();
                }
            }
            if (fnProgress) {
                double nSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - oStart).count();
                fnProgress(fnSent(), nSeconds);
            }
        }
    }
    for (std::thread& oThread : aThreads) {
        // Joined with _Lock released, since a writer may still need it to finish.
        oThread.join();
    }
    // Comes before the signal check: a file that arrived whole is a success even if a stop came
    // late.
    if (_Book.complete()) {
        return Outcome();
    }
    if (int nSignal = StopSignal::received()) {
        // as() keeps the curl code, which makes interrupted() true for this outcome.
        return Outcome::fromCurl(CURLE_ABORTED_BY_CALLBACK, 0, std::string(), std::string())
            .as(Failure::NotTried, std::string("stopped by ") + StopSignal::name(nSignal));
    }
    return Outcome(Failure::Broken, "the ranges did not all arrive: " + _Why);
}

}  // namespace ftpdeploy
