#include "StopSignal.h"

#include <atomic>

namespace ftpdeploy {

namespace {

// Lock-free, so that a signal handler may store into it.
std::atomic<int> nReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int nInterrupt = 2;

}  // namespace

int StopSignal::received() {
    return nReceived.load();
}

void StopSignal::raise(int nSignal) {
    int nNone = 0;
    // The first signal counts: the exit status says what stopped the run.
    nReceived.compare_exchange_strong(nNone, nSignal);
}

const char* StopSignal::name(int nSignal) {
    return nSignal == nInterrupt ? "SIGINT" : "SIGTERM";
}

}  // namespace ftpdeploy
