#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Console.h"
#include "FtpConnection.h"
#include "RetryPolicy.h"

namespace ftpdeploy {

// Up to N logins to the server, each kept for the whole run and serving one
// thread. A further connection that the server refuses before its first
// login (too many connections, too many logins) is given up and its work
// goes to the others; the first connection is never given up.
class ConnectionPool {
public:
    using Task = std::function<Outcome(FtpConnection&, std::size_t)>;
    using Label = std::function<std::string(std::size_t)>;
    using Done = std::function<void(std::size_t, const Outcome&)>;

    ConnectionPool(const ConnectionSettings& oSettings, std::unique_ptr<FtpConnection> oFirst,
                   int nSize, const RetryPolicy& oRetry, Console& oConsole);

    FtpConnection& first() { return *_Connections.front(); }
    // Connections not given up.
    int size() const;

    // fnTask for every index below nCount, over the connections at once,
    // with the retry policy for broken connections; fnDone with each final
    // outcome, from the thread that ran it.
    void run(std::size_t nCount, const Label& fnLabel, const Task& fnTask, const Done& fnDone);

private:
    ConnectionSettings _Settings;
    std::vector<std::unique_ptr<FtpConnection>> _Connections;
    std::vector<bool> _GivenUp;
    const RetryPolicy& _Retry;
    Console& _Console;
};

}  // namespace ftpdeploy
