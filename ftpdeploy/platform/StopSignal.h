#pragma once

namespace ftpdeploy {

// A request to stop the run, from SIGINT or SIGTERM (Windows: Ctrl-C,
// Ctrl-Break, closing the console). The handler only records the signal;
// the transfers see it in their progress callbacks and the run ends through
// its normal path, so the lock is released and the closing lines written.
class StopSignal {
public:
    // Installs the handlers; once, before any transfer.
    static void install();
    // 0, or the number of the first signal received: SIGINT (2) or SIGTERM (15).
    static int received();
    // Whether the grace after the signal is over: a request that is not
    // moving data (a command, the lock's release) may finish within it, then
    // it is given up, so the run ends within about a second whatever the
    // server holds back. The grace starts when this is first asked after the
    // signal.
    static bool graceOver();
    // "SIGINT" or "SIGTERM".
    static const char* name(int nSignal);
    // For the tests and the handlers.
    static void raise(int nSignal);
};

}  // namespace ftpdeploy
