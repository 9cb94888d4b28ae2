#include <csignal>

#include "platform/StopSignal.h"

namespace ftpdeploy {

namespace {

extern "C" void onStopSignal(int nSignal) {
    StopSignal::raise(nSignal);
}

}  // namespace

void StopSignal::install() {
    struct sigaction oAction {};
    oAction.sa_handler = &onStopSignal;
    sigemptyset(&oAction.sa_mask);
    // Interrupted waits are taken up again; the progress callbacks look at the flag.
    oAction.sa_flags = SA_RESTART;
    sigaction(SIGINT, &oAction, nullptr);
    sigaction(SIGTERM, &oAction, nullptr);
}

}  // namespace ftpdeploy
