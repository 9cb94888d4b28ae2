/*
 * Asks Windows for the computer's name, this process's id, whether a given process still runs, and
 * the user's profile folder.
 */
#include "LocalHost.h"

#include <windows.h>

#include <array>
#include <cstdlib>

namespace ftpdeploy {

std::string LocalHost::name() {
    std::array<char, MAX_COMPUTERNAME_LENGTH + 1> aName{};
    DWORD nSize = static_cast<DWORD>(aName.size());
    if (!GetComputerNameA(aName.data(), &nSize)) {
        return "unknown";
    }
    return std::string(aName.data(), nSize);
}

long LocalHost::processId() {
    return static_cast<long>(GetCurrentProcessId());
}

bool LocalHost::isRunning(long nProcessId) {
    // An id that can't belong to a process to check counts as running.
    if (nProcessId <= 0) {
        return true;
    }
    HANDLE hProcess = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(nProcessId));
    if (hProcess == nullptr) {
        // Access denied: it runs, under another user.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    // A process handle is signalled once its process ends, so a zero wait that times out means it
    // still runs.
    bool bRunning = WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT;
    CloseHandle(hProcess);
    return bRunning;
}

std::string LocalHost::homeFolder() {
    const char* cProfile = std::getenv("USERPROFILE");
    return cProfile == nullptr ? std::string() : std::string(cProfile);
}

}  // namespace ftpdeploy
