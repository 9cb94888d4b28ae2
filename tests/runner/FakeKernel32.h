#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runner/Kernel32.h"

namespace rtq::test {

// A kernel32 of numbered handles that logs every call, can fail the n-th
// call of any function and plays scripted reads and exits. Installed for its
// lifetime; one at a time.
class FakeKernel32 {
public:
    static constexpr Handle kSelf = 0xFFFFFFFFu;
    static constexpr Kernel32::Process kProcess = 4242;

    struct Read {
        std::string cBytes;
        std::uint32_t nError;
    };

    FakeKernel32();
    ~FakeKernel32();
    FakeKernel32(const FakeKernel32&) = delete;
    FakeKernel32& operator=(const FakeKernel32&) = delete;

    // Makes call number nCall (from 1) of cFunction fail.
    void failCall(const std::string& cFunction, int nCall) { _Failing[cFunction] = nCall; }
    void addRead(std::string cBytes, std::uint32_t nError) { _Reads.push_back({std::move(cBytes), nError}); }
    // Not ended: nExitCode is the signal, 0 a status that cannot be had.
    void setExit(bool bEnded, std::uint32_t nExitCode) {
        _Ended = bEnded;
        _ExitCode = nExitCode;
    }
    // Puts an entry of the caller's into the log, to see where it falls.
    void note(const std::string& cEntry) { _Log.push_back(cEntry); }

    const std::vector<std::string>& log() const { return _Log; }
    // The handles closed, in order.
    std::vector<Handle> closed() const { return _Closed; }
    // Handles made here and not closed yet.
    const std::set<Handle>& open() const { return _Open; }
    int calls(const std::string& cFunction) const;

private:
    static FakeKernel32* s_pCurrent;

    std::vector<std::string> _Log;
    std::vector<Handle> _Closed;
    std::set<Handle> _Open;
    std::map<std::string, int> _Failing;
    std::map<std::string, int> _Calls;
    std::deque<Read> _Reads;
    bool _Ended = true;
    std::uint32_t _ExitCode = 0;
    Handle _Next = 1;
    Kernel32 _Table;
    ScopedKernel32 _Scope;

    // Counts the call and tells whether it is the one to fail.
    bool failsNow(const std::string& cFunction);
    Handle make();
    static std::string name(Handle hHandle);

    static std::int32_t createPipe(Handle* phRead, Handle* phWrite, SecurityAttributes* pAttributes,
                                   std::uint32_t nSize);
    static std::int32_t duplicateHandle(Handle hSourceProcess, Handle hSource, Handle hTargetProcess,
                                        Handle* phTarget, std::uint32_t nAccess, std::int32_t bInherit,
                                        std::uint32_t nOptions);
    static Handle getCurrentProcess();
    static std::int32_t closeHandle(Handle hObject);
    static std::uint32_t readFile(Handle hFile, char* pBuffer, std::uint32_t nCount, std::uint32_t* pRead);
    static Kernel32::Process runShell(const char* cParameters, const char* cExe, bool bReturnAtOnce,
                                      bool bNoWindow, const Handle* aStdHandles);
    static bool waitForExit(Kernel32::Process nProcess, std::uint32_t* pExitCode);
    static Text launchFailure();
    static Text launchedName(const char* cExe);
    static Handle createWakeup(Handle hFile);
    static void wake(Handle hWakeup);
    static void closeWakeup(Handle hWakeup);
    static std::uint32_t readFileOrWakeup(Handle hFile, Handle hWakeup, char* pBuffer, std::uint32_t nCount,
                                          std::uint32_t* pRead);
    static void endProcess(Kernel32::Process nProcess, bool bForce);
    static bool waitForEnd(Kernel32::Process nProcess, std::uint32_t nMilliseconds);
};

}  // namespace rtq::test
