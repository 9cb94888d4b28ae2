// The console runner's functions on Windows: kernel32 itself. Nothing of it
// is imported at load time; each function is bound by name on first use.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Kernel32.h"
#include "WindowsArguments.h"
#include "common/Wide-win32.h"

namespace rtq {

namespace {

// Handles carry 32 significant bits; on 64-bit Windows they widen with their
// sign, which keeps the pseudo-handle (HANDLE)-1 intact.
HANDLE toHandle(Handle hHandle) {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(hHandle)));
}

Handle fromHandle(HANDLE hHandle) {
    return static_cast<Handle>(reinterpret_cast<ULONG_PTR>(hHandle));
}

struct Bindings {
    BOOL(WINAPI* pCreatePipe)(PHANDLE, PHANDLE, LPSECURITY_ATTRIBUTES, DWORD);
    BOOL(WINAPI* pDuplicateHandle)(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD);
    HANDLE(WINAPI* pGetCurrentProcess)();
    BOOL(WINAPI* pCloseHandle)(HANDLE);
    BOOL(WINAPI* pReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* pCreateProcessW)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                                  DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
    DWORD(WINAPI* pWaitForSingleObject)(HANDLE, DWORD);
    BOOL(WINAPI* pGetExitCodeProcess)(HANDLE, LPDWORD);
    BOOL(WINAPI* pTerminateProcess)(HANDLE, UINT);
    // Since Vista; without them the child inherits every inheritable handle.
    BOOL(WINAPI* pInitializeProcThreadAttributeList)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD,
                                                     PSIZE_T);
    BOOL(WINAPI* pUpdateProcThreadAttribute)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID,
                                             SIZE_T, PVOID, PSIZE_T);
    VOID(WINAPI* pDeleteProcThreadAttributeList)(LPPROC_THREAD_ATTRIBUTE_LIST);
};

template <typename Function>
void bind(HMODULE hModule, const char* cName, Function& pFunction) {
    FARPROC pProc = hModule ? ::GetProcAddress(hModule, cName) : nullptr;
    static_assert(sizeof(pFunction) == sizeof(pProc));
    std::memcpy(&pFunction, &pProc, sizeof(pFunction));
}

// Bound once, safe from several threads at once (a local static), and kept
// for the life of the process; a function that is missing stays null.
const Bindings& bindings() {
    static const Bindings oBindings = [] {
        HMODULE hKernel32 = ::GetModuleHandleW(L"KERNEL32.DLL");
        if (!hKernel32) {
            hKernel32 = ::LoadLibraryW(L"KERNEL32.DLL");
        }
        Bindings oBound{};
        bind(hKernel32, "CreatePipe", oBound.pCreatePipe);
        bind(hKernel32, "DuplicateHandle", oBound.pDuplicateHandle);
        bind(hKernel32, "GetCurrentProcess", oBound.pGetCurrentProcess);
        bind(hKernel32, "CloseHandle", oBound.pCloseHandle);
        bind(hKernel32, "ReadFile", oBound.pReadFile);
        bind(hKernel32, "CreateProcessW", oBound.pCreateProcessW);
        bind(hKernel32, "WaitForSingleObject", oBound.pWaitForSingleObject);
        bind(hKernel32, "GetExitCodeProcess", oBound.pGetExitCodeProcess);
        bind(hKernel32, "TerminateProcess", oBound.pTerminateProcess);
        bind(hKernel32, "InitializeProcThreadAttributeList", oBound.pInitializeProcThreadAttributeList);
        bind(hKernel32, "UpdateProcThreadAttribute", oBound.pUpdateProcThreadAttribute);
        bind(hKernel32, "DeleteProcThreadAttributeList", oBound.pDeleteProcThreadAttributeList);
        return oBound;
    }();
    return oBindings;
}

std::int32_t createPipe(Handle* phRead, Handle* phWrite, SecurityAttributes* pAttributes,
                        std::uint32_t nSize) {
    const Bindings& oBound = bindings();
    if (!oBound.pCreatePipe) {
        return 0;
    }
    SECURITY_ATTRIBUTES oAttributes{};
    if (pAttributes) {
        oAttributes.nLength = sizeof(SECURITY_ATTRIBUTES);
        oAttributes.lpSecurityDescriptor =
            reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(pAttributes->lpSecurityDescriptor));
        oAttributes.bInheritHandle = pAttributes->bInheritHandle ? TRUE : FALSE;
    }
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    if (!oBound.pCreatePipe(&hRead, &hWrite, pAttributes ? &oAttributes : nullptr, nSize)) {
        return 0;
    }
    *phRead = fromHandle(hRead);
    *phWrite = fromHandle(hWrite);
    return 1;
}

std::int32_t duplicateHandle(Handle hSourceProcess, Handle hSource, Handle hTargetProcess,
                             Handle* phTarget, std::uint32_t nAccess, std::int32_t bInherit,
                             std::uint32_t nOptions) {
    const Bindings& oBound = bindings();
    if (!oBound.pDuplicateHandle) {
        return 0;
    }
    HANDLE hTarget = nullptr;
    if (!oBound.pDuplicateHandle(toHandle(hSourceProcess), toHandle(hSource), toHandle(hTargetProcess),
                                 &hTarget, nAccess, bInherit ? TRUE : FALSE, nOptions)) {
        return 0;
    }
    *phTarget = fromHandle(hTarget);
    return 1;
}

Handle getCurrentProcess() {
    const Bindings& oBound = bindings();
    return oBound.pGetCurrentProcess ? fromHandle(oBound.pGetCurrentProcess())
                                     : fromHandle(INVALID_HANDLE_VALUE);
}

std::int32_t closeHandle(Handle hObject) {
    const Bindings& oBound = bindings();
    return oBound.pCloseHandle && oBound.pCloseHandle(toHandle(hObject)) ? 1 : 0;
}

std::uint32_t readFile(Handle hFile, char* pBuffer, std::uint32_t nCount, std::uint32_t* pRead) {
    *pRead = 0;
    const Bindings& oBound = bindings();
    if (!oBound.pReadFile) {
        return ERROR_PROC_NOT_FOUND;
    }
    DWORD nRead = 0;
    BOOL bRead = oBound.pReadFile(toHandle(hFile), pBuffer, nCount, &nRead, nullptr);
    // Taken at once, before anything else can change it.
    DWORD nError = bRead ? 0 : ::GetLastError();
    *pRead = nRead;
    return nError;
}

// An attribute list that lets the child inherit the given handles and no
// other; empty where the system has no such lists.
class InheritList {
public:
    InheritList(const Bindings& oBound, const Handle* aStdHandles) : _Bound(oBound) {
        if (!oBound.pInitializeProcThreadAttributeList || !oBound.pUpdateProcThreadAttribute ||
            !oBound.pDeleteProcThreadAttributeList) {
            return;
        }
        // Each handle once: the list takes no repeats.
        for (int i = 0; i < 3; ++i) {
            HANDLE hHandle = toHandle(aStdHandles[i]);
            if (aStdHandles[i] != NoHandle &&
                std::find(_Handles.begin(), _Handles.end(), hHandle) == _Handles.end()) {
                _Handles.push_back(hHandle);
            }
        }
        if (_Handles.empty()) {
            return;
        }
        // The first call only tells the size the list needs.
        SIZE_T nSize = 0;
        oBound.pInitializeProcThreadAttributeList(nullptr, 1, 0, &nSize);
        if (nSize == 0) {
            return;
        }
        _Storage.resize(nSize);
        auto pList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(_Storage.data());
        if (!oBound.pInitializeProcThreadAttributeList(pList, 1, 0, &nSize)) {
            return;
        }
        if (!oBound.pUpdateProcThreadAttribute(pList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                               _Handles.data(), _Handles.size() * sizeof(HANDLE),
                                               nullptr, nullptr)) {
            oBound.pDeleteProcThreadAttributeList(pList);
            return;
        }
        _List = pList;
    }
    ~InheritList() {
        if (_List) {
            _Bound.pDeleteProcThreadAttributeList(_List);
        }
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return _List; }

private:
    const Bindings& _Bound;
    std::vector<HANDLE> _Handles;
    std::vector<char> _Storage;
    LPPROC_THREAD_ATTRIBUTE_LIST _List = nullptr;
};

thread_local DWORD t_nLaunchError = 0;

// The result is the process handle, closed by waitForExit. Nothing leaves
// here as an exception: a failure is a program not started.
Kernel32::Process runShell(const char* cParameters, const char* cExe, bool bReturnAtOnce,
                           bool bNoWindow, const Handle* aStdHandles) {
    t_nLaunchError = 0;
    try {
        const Bindings& oBound = bindings();
        if (!oBound.pCreateProcessW || !oBound.pCloseHandle) {
            t_nLaunchError = ERROR_PROC_NOT_FOUND;
            return Kernel32::NotStarted;
        }
        // No application name: Windows finds the quoted program on the
        // command line (adding ".exe", searching the usual folders and PATH).
        // Built and quoted in UTF-8, where no byte of a character can be
        // taken for a quote or a backslash, and only then made wide.
        std::optional<std::wstring> cCommandLine = widen(WindowsArguments::commandLine(cExe, cParameters));
        if (!cCommandLine) {
            t_nLaunchError = ERROR_NO_UNICODE_TRANSLATION;
            return Kernel32::NotStarted;
        }
        STARTUPINFOEXW oStartup{};
        oStartup.StartupInfo.cb = sizeof(STARTUPINFOW);
        oStartup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        oStartup.StartupInfo.hStdInput = toHandle(aStdHandles[0]);
        oStartup.StartupInfo.hStdOutput = toHandle(aStdHandles[1]);
        oStartup.StartupInfo.hStdError = toHandle(aStdHandles[2]);
        DWORD nFlags = bNoWindow ? CREATE_NO_WINDOW : 0;
        InheritList oInherit(oBound, aStdHandles);
        if (oInherit.get()) {
            oStartup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
            oStartup.lpAttributeList = oInherit.get();
            nFlags |= EXTENDED_STARTUPINFO_PRESENT;
        }
        PROCESS_INFORMATION oProcess{};
        if (!oBound.pCreateProcessW(nullptr, cCommandLine->data(), nullptr, nullptr, TRUE, nFlags,
                                    nullptr, nullptr, &oStartup.StartupInfo, &oProcess)) {
            t_nLaunchError = ::GetLastError();
            return Kernel32::NotStarted;
        }
        oBound.pCloseHandle(oProcess.hThread);
        if (!bReturnAtOnce && oBound.pWaitForSingleObject) {
            oBound.pWaitForSingleObject(oProcess.hProcess, INFINITE);
        }
        return static_cast<Kernel32::Process>(fromHandle(oProcess.hProcess));
    } catch (...) {
        t_nLaunchError = ERROR_NOT_ENOUGH_MEMORY;
        return Kernel32::NotStarted;
    }
}

// The usual reasons in words, with the code for every reason.
Text launchFailure() {
    const char* cReason = "the system refused it";
    switch (t_nLaunchError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        cReason = "not found in the folders searched (its own folder, the host's, the system's, PATH)";
        break;
    case ERROR_ACCESS_DENIED:
        cReason = "permission denied";
        break;
    case ERROR_BAD_EXE_FORMAT:
        cReason = "not a program this system can run";
        break;
    default:
        break;
    }
    return Text(cReason) + " (error " + std::to_string(t_nLaunchError) + ")";
}

bool waitForExit(Kernel32::Process nProcess, std::uint32_t* pExitCode) {
    const Bindings& oBound = bindings();
    if (!oBound.pWaitForSingleObject || !oBound.pGetExitCodeProcess || !oBound.pCloseHandle) {
        return false;
    }
    HANDLE hProcess = toHandle(static_cast<Handle>(nProcess));
    DWORD nExitCode = 0;
    bool bEnded = oBound.pWaitForSingleObject(hProcess, INFINITE) == WAIT_OBJECT_0 &&
                  oBound.pGetExitCodeProcess(hProcess, &nExitCode);
    oBound.pCloseHandle(hProcess);
    if (bEnded) {
        *pExitCode = nExitCode;
    }
    return bEnded;
}

// No wake-up object: ending the process breaks the pipe, which ends a read.
Handle createWakeup(Handle) {
    return NoHandle;
}

void wake(Handle) {}

void closeWakeup(Handle) {}

std::uint32_t readFileOrWakeup(Handle hFile, Handle, char* pBuffer, std::uint32_t nCount, std::uint32_t* pRead) {
    return readFile(hFile, pBuffer, nCount, pRead);
}

void endProcess(Kernel32::Process nProcess, bool) {
    const Bindings& oBound = bindings();
    if (oBound.pTerminateProcess) {
        oBound.pTerminateProcess(toHandle(static_cast<Handle>(nProcess)), 1);
    }
}

bool waitForEnd(Kernel32::Process nProcess, std::uint32_t nMilliseconds) {
    const Bindings& oBound = bindings();
    return !oBound.pWaitForSingleObject ||
           oBound.pWaitForSingleObject(toHandle(static_cast<Handle>(nProcess)), nMilliseconds) != WAIT_TIMEOUT;
}

// Windows runs the name as given (adding ".exe" where it lacks one).
Text launchedName(const char* cExe) {
    return cExe;
}

const Kernel32 g_oWin32Kernel32 = {
    createPipe,  duplicateHandle,  getCurrentProcess, closeHandle,  readFile,
    runShell,    waitForExit,      launchFailure,     createWakeup, wake,
    closeWakeup, readFileOrWakeup, endProcess,        waitForEnd,   launchedName,
};

}  // namespace

const Kernel32& platformKernel32() {
    return g_oWin32Kernel32;
}

}  // namespace rtq
