#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Console.h"
#include "FtpConnection.h"
#include "Outcome.h"

namespace ftpdeploy {

// Three tries for a request whose connection broke, each on a new
// connection, after growing pauses: the base pause, then twice that.
class RetryPolicy {
public:
    static constexpr int nTries = 3;

    RetryPolicy(int nPauseMs, Console& oConsole);

    // Runs fnRequest until it succeeds, fails for good or has had its tries.
    // oFirst: the outcome of a first try already made.
    Outcome run(FtpConnection& oConnection, const std::string& cWhat,
                const std::function<Outcome()>& fnRequest,
                std::optional<Outcome> oFirst = std::nullopt) const;

private:
    int _PauseMs;
    Console& _Console;
};

}  // namespace ftpdeploy
