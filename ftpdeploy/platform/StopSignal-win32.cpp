#include <windows.h>

#include <csignal>

#include "platform/StopSignal.h"

namespace ftpdeploy {

namespace {

BOOL WINAPI onConsoleEvent(DWORD nEvent) {
    switch (nEvent) {
    case CTRL_C_EVENT:
        StopSignal::raise(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        StopSignal::raise(SIGTERM);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        StopSignal::raise(SIGTERM);
        // The system ends the process once this returns (or after 5 s):
        // time for the run to end through its normal path first.
        Sleep(4000);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void StopSignal::install() {
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
}

}  // namespace ftpdeploy
