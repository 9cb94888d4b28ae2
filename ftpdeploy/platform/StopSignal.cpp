#include "platform/StopSignal.h"

#include <atomic>
#include <cstdint>
#include <chrono>

namespace ftpdeploy {

namespace {

// Lock-free, so that a signal handler may store into it.
std::atomic<int> nReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int nInterrupt = 2;

// Steady clock ticks when the grace started; 0 before.
std::atomic<std::int64_t> nGraceStart{0};
constexpr std::chrono::milliseconds oGrace{1000};

}  // namespace

int StopSignal::received() {
    return nReceived.load();
}

bool StopSignal::graceOver() {
    if (received() == 0) {
        return false;
    }
    std::int64_t nNow = std::chrono::steady_clock::now().time_since_epoch().count();
    std::int64_t nNone = 0;
    if (nGraceStart.compare_exchange_strong(nNone, nNow)) {
        return false;
    }
    std::chrono::steady_clock::duration oPassed(nNow - nGraceStart.load());
    return oPassed >= oGrace;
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
