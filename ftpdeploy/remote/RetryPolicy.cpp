/*
 * Repeats a request while its outcome is passing, renewing the connection before each further try.
 * settle() sees each new outcome together with the reply code of the try before it and makes a
 * repeated write failure final, which ends the loop early.
 */
#include "remote/RetryPolicy.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/StopSignal.h"

namespace ftpdeploy {

RetryPolicy::RetryPolicy(int nPauseMs, Console& oConsole)
    : _PauseMs(nPauseMs), _Console(oConsole) {}

Outcome RetryPolicy::settle(const Outcome& oOutcome, long nPreviousResponse) {
    if (oOutcome.cannotWrite() && oOutcome.response() == nPreviousResponse) {
        return Outcome(Failure::Rejected, oOutcome.message() + ", twice in a row");
    }
    return oOutcome;
}

Outcome RetryPolicy::run(const std::function<void()>& fnRenew, const std::string& cWhat,
                         const std::function<Outcome()>& fnRequest,
                         std::optional<Outcome> oFirst) const {
    // A first try made by the caller counts as try 1, so at most two more follow.
    Outcome oOutcome = oFirst ? *oFirst : fnRequest();
    for (int nTry = 2; nTry <= nTries && oOutcome.passing(); ++nTry) {
        // With a base of 500 ms, try 2 waits 500 ms and try 3 waits 1000 ms.
        int nPause = _PauseMs * (nTry - 1);
        std::array<char, 32> aSeconds{};
        std::snprintf(aSeconds.data(), aSeconds.size(), "%.1f", nPause / 1000.0);
        _Console.line("retry " + std::to_string(nTry) + "/" + std::to_string(nTries) + " for " +
                      cWhat + " in " + aSeconds.data() + " s on a new connection: " +
                      oOutcome.message());
        // A stop signal cuts the pause short: the transfer tried next ends at once.
        auto oEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nPause);
        while (StopSignal::received() == 0 && std::chrono::steady_clock::now() < oEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        fnRenew();
        // Taken before oOutcome is overwritten, since settle() needs the earlier code.
        long nPrevious = oOutcome.response();
        oOutcome = settle(fnRequest(), nPrevious);
    }
    return oOutcome;
}

}  // namespace ftpdeploy
