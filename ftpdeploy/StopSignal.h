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
    // "SIGINT" or "SIGTERM".
    static const char* name(int nSignal);
    // For the tests and the handlers.
    static void raise(int nSignal);
};

}  // namespace ftpdeploy
