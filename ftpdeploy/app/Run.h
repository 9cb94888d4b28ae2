#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/Console.h"
#include "cli/Options.h"
#include "local/SourceTree.h"
#include "names/TemporaryNames.h"
#include "remote/ReplaceProtocol.h"
#include "remote/RetryPolicy.h"
#include "remote/Transport.h"
#include "run/Publication.h"
#include "run/SitePool.h"

namespace ftpdeploy {

// One run of the tool: scans the source, logs in, publishes and says how it
// went. The result is the exit status.
class Run {
public:
    Run(const Options& oOptions, Console& oConsole);
    int run();

private:
    // The first login; Published or the exit status of its failure.
    int connect();
    // The first login's failure as the exit status, with its line.
    int refused(const Outcome& oOutcome);
    int finish();
    std::string where() const;

    const Options& _Options;
    Console& _Console;
    RetryPolicy _Retry;
    TemporaryNames _Names;
    ReplaceProtocol _Replace;
    // FTP or SFTP, chosen once by the host's scheme.
    std::unique_ptr<Transport> _Transport;
    SourceTree _Tree;
    std::string _Base;
    std::unique_ptr<SitePool> _Pool;
    std::unique_ptr<Reporter> _Reporter;
    std::unique_ptr<Publication> _Publication;
    std::vector<Failure> _SourceFailures;
    std::chrono::steady_clock::time_point _Start;
};

}  // namespace ftpdeploy
