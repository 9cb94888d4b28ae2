#include <windows.h>

#include <csignal>

#include "StopSignal.h"

namespace ftpdeploy {

namespace {

// TRUE marks the event as handled, which keeps the default handler from ending the process on
// Ctrl-C; FALSE leaves other events to the next handler.
BOOL WINAPI onConsoleEvent(DWORD nEvent) {
    switch (nEvent) {
    case CTRL_C_EVENT:
        StopSignal::raise(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        StopSignal::raise(SIGTERM);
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
