#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/Console.h"
#include "remote/Outcome.h"

namespace ftpdeploy {

// Three tries for a request whose connection broke, each on a new
// connection, after growing pauses: the base pause, then twice that. A
// server that could not write the file (Outcome::cannotWrite) at two tries in
// a row has no passing trouble but a full disk: that try fails for good.
class RetryPolicy {
public:
    static constexpr int nTries = 3;

    // The outcome of a try, given the reply code of the try before it (0 for none).
    static Outcome settle(const Outcome& oOutcome, long nPreviousResponse);
    // No further try follows oSettled, the nTry-th.
    static bool isLast(const Outcome& oSettled, int nTry) {
        return !oSettled.passing() || nTry >= nTries;
    }

    RetryPolicy(int nPauseMs, Console& oConsole);

    // Runs fnRequest until it succeeds, fails for good or has had its tries;
    // fnRenew makes the connection's next request start afresh. oFirst: the
    // outcome of a first try already made.
    Outcome run(const std::function<void()>& fnRenew, const std::string& cWhat,
                const std::function<Outcome()>& fnRequest,
                std::optional<Outcome> oFirst = std::nullopt) const;

private:
    int _PauseMs;
    Console& _Console;
};

}  // namespace ftpdeploy
