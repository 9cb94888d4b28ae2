/*
 * Asks the Windows API for the machine's name, process ids and environment. homeFolder() goes
 * through variable(), so a profile path keeps letters outside the ANSI code page.
 */
#include "platform/ThisProcess.h"

#include <windows.h>

#include <array>

#include "platform/WideText.h"

namespace ftpdeploy {

std::string ThisProcess::name() {
    std::array<char, MAX_COMPUTERNAME_LENGTH + 1> aName{};
    DWORD nSize = static_cast<DWORD>(aName.size());
    if (!GetComputerNameA(aName.data(), &nSize)) {
        return "unknown";
    }
    return std::string(aName.data(), nSize);
}

long ThisProcess::processId() {
    return static_cast<long>(GetCurrentProcessId());
}

bool ThisProcess::isRunning(long nProcessId) {
    if (nProcessId <= 0) {
        return true;
    }
    HANDLE hProcess = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(nProcessId));
    if (hProcess == nullptr) {
        // Access denied: it runs, under another user.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    // A process object is signalled once its process has ended, so a zero wait that times out
    // means it still runs. Opening it proves nothing, as the object lives on while anyone holds a
    // handle to it.
    bool bRunning = WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT;
    CloseHandle(hProcess);
    return bRunning;
}

// The wide environment: the narrow one is in the ANSI code page.
std::optional<std::string> ThisProcess::variable(const char* cName) {
    std::wstring cWideName = WideText::fromUtf8(cName);
    // This size includes the terminating null, the second call's does not, and resize() cuts to
    // that: "abc" gives 4, then 3. A variable set to nothing gives 1, then 0.
    DWORD nSize = GetEnvironmentVariableW(cWideName.c_str(), nullptr, 0);
    if (nSize == 0) {
        return std::nullopt;
    }
    std::wstring cValue(nSize, L'\0');
    nSize = GetEnvironmentVariableW(cWideName.c_str(), cValue.data(), nSize);
    cValue.resize(nSize);
    std::string cText;
    if (!WideText::toUtf8(cValue, cText)) {
        return std::nullopt;
    }
    return cText;
}

std::string ThisProcess::homeFolder() {
    return variable("USERPROFILE").value_or(std::string());
}

}  // namespace ftpdeploy
