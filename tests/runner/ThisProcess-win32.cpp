#include <windows.h>

#include <tlhelp32.h>

#include "HandleCount-win32.h"
#include "ProcessRun.h"

namespace rtq::test {

// Built beside this program; a Windows path, as a host would give it.
std::string childProgram() {
    char aPath[MAX_PATH];
    const DWORD nLength = ::GetModuleFileNameA(nullptr, aPath, MAX_PATH);
    const std::string cSelf(aPath, nLength);
    const std::string cChild = RTQ_TEST_CHILD;
    return cSelf.substr(0, cSelf.find_last_of('\\') + 1) + cChild.substr(cChild.find_last_of("\\/") + 1);
}

std::size_t openHandleCount() {
    return countOpenHandles();
}

namespace {

bool noChildInSnapshot() {
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD nSelf = ::GetCurrentProcessId();
    bool bNone = true;
    PROCESSENTRY32 oEntry{};
    oEntry.dwSize = sizeof(oEntry);
    for (BOOL bMore = ::Process32First(hSnapshot, &oEntry); bMore; bMore = ::Process32Next(hSnapshot, &oEntry)) {
        if (oEntry.th32ParentProcessID == nSelf && oEntry.th32ProcessID != nSelf) {
            bNone = false;
        }
    }
    ::CloseHandle(hSnapshot);
    return bNone;
}

}  // namespace

// Only running processes are in a snapshot; a process handle kept after
// the end shows in the handle count instead. Wine's snapshot can still show
// a child a moment after its end was seen: asked again for up to 2 s, so
// that only a child still running fails.
bool noChildLeft() {
    for (int nTry = 0; nTry < 100; ++nTry) {
        if (noChildInSnapshot()) {
            return true;
        }
        ::Sleep(20);
    }
    return false;
}

namespace {

HANDLE toHandle(Handle hHandle) {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(hHandle)));
}

}  // namespace

bool isInheritable(Handle hHandle) {
    DWORD nFlags = 0;
    return ::GetHandleInformation(toHandle(hHandle), &nFlags) && (nFlags & HANDLE_FLAG_INHERIT) != 0;
}

bool writeTo(Handle hHandle, std::string_view cText) {
    DWORD nPut = 0;
    return ::WriteFile(toHandle(hHandle), cText.data(), static_cast<DWORD>(cText.size()), &nPut, nullptr) &&
           nPut == cText.size();
}

std::vector<std::string> missingPrograms() {
    return {"C:\\nonexistent\\rtq-no-such-tool.exe", "rtq-no-such-tool.exe", ""};
}

}  // namespace rtq::test
