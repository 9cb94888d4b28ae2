#pragma once

#include <cstdint>

#include "common/BindingTable.h"
#include "common/Text.h"

namespace rtq {

// A Windows handle held as an unsigned 32-bit value; 0 means none.
using Handle = std::uint32_t;
constexpr Handle NoHandle = 0;

// The Windows SECURITY_ATTRIBUTES record as this 32-bit library passes it.
struct SecurityAttributes {
    std::uint32_t nLength;
    std::uint32_t lpSecurityDescriptor;
    std::uint32_t bInheritHandle;
};

// The pipe, handle and process functions of the console runner, which calls
// nothing of the platform but these. One table per platform: kernel32 itself
// (Kernel32-win32.cpp) or a layer of our own with the same behaviour
// (Kernel32-posix.cpp). Tests may put a table of their own in its place.
struct Kernel32 {
    // What the launcher returns: the started process, or NotStarted.
    using Process = std::int32_t;
    static constexpr Process NotStarted = -1;
    static constexpr std::uint32_t ERROR_BROKEN_PIPE_CODE = 109;
    static constexpr std::uint32_t DUPLICATE_SAME_ACCESS_OPTION = 2;
    static constexpr std::uint32_t ERROR_OPERATION_ABORTED_CODE = 995;

    // The Windows functions: non-zero on success.
    std::int32_t (*CreatePipe)(Handle* phRead, Handle* phWrite, SecurityAttributes* pAttributes,
                               std::uint32_t nSize);
    std::int32_t (*DuplicateHandle)(Handle hSourceProcess, Handle hSource, Handle hTargetProcess,
                                    Handle* phTarget, std::uint32_t nAccess, std::int32_t bInherit,
                                    std::uint32_t nOptions);
    Handle (*GetCurrentProcess)();
    std::int32_t (*CloseHandle)(Handle hObject);

    // One blocking read of at most nCount bytes, which may deliver fewer.
    // Returns the system's error code of this read, 0 when it reported none;
    // ERROR_BROKEN_PIPE_CODE once every write end of a pipe is closed.
    std::uint32_t (*ReadFile)(Handle hFile, char* pBuffer, std::uint32_t nCount,
                              std::uint32_t* pRead);

    // Starts cExe with the parameter string and aStdHandles (standard input,
    // output, error), which are all it inherits where the system can limit
    // inheritance (Windows before Vista cannot). With bReturnAtOnce it
    // returns as soon as the program runs, else once it has ended; bNoWindow
    // keeps a console window from opening. NotStarted when it did not start;
    // every other result must be given to WaitForExit once.
    Process (*RunShell)(const char* cParameters, const char* cExe, bool bReturnAtOnce,
                        bool bNoWindow, const Handle* aStdHandles);

    // Waits for a started process to end and releases it. True with its exit
    // code when it ended by itself; false when it was killed by a signal
    // (*pExitCode the signal) or cannot be waited for (*pExitCode 0: a POSIX
    // host that ignores SIGCHLD or reaps children of its own).
    bool (*WaitForExit)(Process nProcess, std::uint32_t* pExitCode);

    // Why the last RunShell on this thread started nothing: the system's
    // reason in words.
    Text (*LaunchFailure)();

    // Cancellation. A wake-up object for the reads of hFile, this process's
    // own end of a pipe (NoHandle where there is none). ReadFileOrWakeup
    // takes what the pipe holds at once and waits only on an empty pipe:
    // then for data or the wake-up, and Wake makes that wait, and every
    // later one, return ERROR_OPERATION_ABORTED_CODE. On POSIX hFile becomes
    // non-blocking for it. On Windows there is none: ending the process
    // breaks the pipe, which ends the read.
    Handle (*CreateWakeup)(Handle hFile);
    void (*Wake)(Handle hWakeup);
    void (*CloseWakeup)(Handle hWakeup);
    std::uint32_t (*ReadFileOrWakeup)(Handle hFile, Handle hWakeup, char* pBuffer, std::uint32_t nCount,
                                      std::uint32_t* pRead);
    // Asks a started process to end (POSIX SIGTERM) or, with bForce, ends it
    // at once (SIGKILL); Windows ends it at once either way. Does not release
    // it. Wake and EndProcess are safe in a POSIX signal handler.
    void (*EndProcess)(Process nProcess, bool bForce);
    // Waits up to nMilliseconds for a started process to end, without
    // releasing it. True when it has ended (or cannot be waited for).
    bool (*WaitForEnd)(Process nProcess, std::uint32_t nMilliseconds);
    // The name of the program the last RunShell on this thread started, as
    // found (POSIX tries a name ending in ".exe" without it too); cExe
    // where it started nothing.
    Text (*LaunchedName)(const char* cExe);
};

// The platform's own table.
const Kernel32& platformKernel32();

// The table in use: the platform's, unless a test has installed its own.
inline const Kernel32& kernel32() {
    return BindingTable<Kernel32>::current(platformKernel32());
}

// Installs a table for the lifetime of the object (tests only).
using ScopedKernel32 = BindingTable<Kernel32>::Scoped;

}  // namespace rtq
