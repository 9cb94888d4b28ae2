#include "FakeKernel32.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace rtq::test {

FakeKernel32* FakeKernel32::s_pCurrent = nullptr;

FakeKernel32::FakeKernel32()
    : _Table{createPipe,  duplicateHandle,  getCurrentProcess, closeHandle,  readFile,
             runShell,    waitForExit,      launchFailure,     createWakeup, wake,
             closeWakeup, readFileOrWakeup, endProcess,        waitForEnd,   launchedName},
      _Scope(_Table) {
    if (s_pCurrent) {
        throw std::logic_error("one FakeKernel32 at a time");
    }
    s_pCurrent = this;
}

FakeKernel32::~FakeKernel32() {
    s_pCurrent = nullptr;
}

int FakeKernel32::calls(const std::string& cFunction) const {
    auto it = _Calls.find(cFunction);
    return it == _Calls.end() ? 0 : it->second;
}

bool FakeKernel32::failsNow(const std::string& cFunction) {
    int nCall = ++_Calls[cFunction];
    auto it = _Failing.find(cFunction);
    return it != _Failing.end() && it->second == nCall;
}

Handle FakeKernel32::make() {
    Handle hHandle = _Next++;
    _Open.insert(hHandle);
    return hHandle;
}

std::string FakeKernel32::name(Handle hHandle) {
    return hHandle == kSelf ? "self" : std::to_string(hHandle);
}

std::int32_t FakeKernel32::createPipe(Handle* phRead, Handle* phWrite, SecurityAttributes* pAttributes,
                                      std::uint32_t nSize) {
    FakeKernel32& oFake = *s_pCurrent;
    std::string cEntry = "CreatePipe(" + std::to_string(*phRead) + "," + std::to_string(*phWrite) + "," +
                         std::to_string(pAttributes->nLength) + "," +
                         std::to_string(pAttributes->lpSecurityDescriptor) + "," +
                         std::to_string(pAttributes->bInheritHandle) + "," + std::to_string(nSize) + ")->";
    if (oFake.failsNow("CreatePipe")) {
        oFake._Log.push_back(cEntry + "fail");
        return 0;
    }
    *phRead = oFake.make();
    *phWrite = oFake.make();
    oFake._Log.push_back(cEntry + name(*phRead) + "," + name(*phWrite));
    return 1;
}

std::int32_t FakeKernel32::duplicateHandle(Handle hSourceProcess, Handle hSource, Handle hTargetProcess,
                                           Handle* phTarget, std::uint32_t nAccess, std::int32_t bInherit,
                                           std::uint32_t nOptions) {
    FakeKernel32& oFake = *s_pCurrent;
    std::string cEntry = "DuplicateHandle(" + name(hSourceProcess) + "," + name(hSource) + "," +
                         name(hTargetProcess) + "," + std::to_string(*phTarget) + "," +
                         std::to_string(nAccess) + "," + std::to_string(bInherit) + "," +
                         std::to_string(nOptions) + ")->";
    if (oFake.failsNow("DuplicateHandle")) {
        oFake._Log.push_back(cEntry + "fail");
        return 0;
    }
    *phTarget = oFake.make();
    oFake._Log.push_back(cEntry + name(*phTarget));
    return 1;
}

Handle FakeKernel32::getCurrentProcess() {
    s_pCurrent->_Log.push_back("GetCurrentProcess");
    ++s_pCurrent->_Calls["GetCurrentProcess"];
    return kSelf;
}

std::int32_t FakeKernel32::closeHandle(Handle hObject) {
    FakeKernel32& oFake = *s_pCurrent;
    oFake._Log.push_back("CloseHandle(" + name(hObject) + ")");
    oFake._Closed.push_back(hObject);
    ++oFake._Calls["CloseHandle"];
    return oFake._Open.erase(hObject) ? 1 : 0;
}

std::uint32_t FakeKernel32::readFile(Handle hFile, char* pBuffer, std::uint32_t nCount, std::uint32_t* pRead) {
    FakeKernel32& oFake = *s_pCurrent;
    oFake._Log.push_back("ReadFile(" + name(hFile) + "," + std::to_string(nCount) + ")");
    ++oFake._Calls["ReadFile"];
    Read oRead = {"", Kernel32::ERROR_BROKEN_PIPE_CODE};
    if (!oFake._Reads.empty()) {
        oRead = oFake._Reads.front();
        oFake._Reads.pop_front();
    }
    std::size_t nBytes = std::min<std::size_t>(oRead.cBytes.size(), nCount);
    std::memcpy(pBuffer, oRead.cBytes.data(), nBytes);
    *pRead = static_cast<std::uint32_t>(nBytes);
    return oRead.nError;
}

Kernel32::Process FakeKernel32::runShell(const char* cParameters, const char* cExe, bool bReturnAtOnce,
                                         bool bNoWindow, const Handle* aStdHandles) {
    FakeKernel32& oFake = *s_pCurrent;
    std::string cEntry = std::string("RunShell(") + cParameters + "|" + cExe + "|" +
                         std::to_string(bReturnAtOnce) + "|" + std::to_string(bNoWindow) + "|" +
                         name(aStdHandles[0]) + "," + name(aStdHandles[1]) + "," + name(aStdHandles[2]) +
                         ")->";
    if (oFake.failsNow("RunShell")) {
        oFake._Log.push_back(cEntry + "fail");
        return Kernel32::NotStarted;
    }
    oFake._Log.push_back(cEntry + std::to_string(kProcess));
    return kProcess;
}

bool FakeKernel32::waitForExit(Kernel32::Process nProcess, std::uint32_t* pExitCode) {
    FakeKernel32& oFake = *s_pCurrent;
    oFake._Log.push_back("WaitForExit(" + std::to_string(nProcess) + ")");
    ++oFake._Calls["WaitForExit"];
    *pExitCode = oFake._ExitCode;
    return oFake._Ended;
}

Text FakeKernel32::launchFailure() {
    return "refused by the fake";
}

Text FakeKernel32::launchedName(const char* cExe) {
    return cExe;
}

// No wake-up object, as on Windows.
Handle FakeKernel32::createWakeup(Handle) {
    return NoHandle;
}

void FakeKernel32::wake(Handle) {}

void FakeKernel32::closeWakeup(Handle) {}

std::uint32_t FakeKernel32::readFileOrWakeup(Handle hFile, Handle, char* pBuffer, std::uint32_t nCount,
                                             std::uint32_t* pRead) {
    return readFile(hFile, pBuffer, nCount, pRead);
}

void FakeKernel32::endProcess(Kernel32::Process nProcess, bool bForce) {
    s_pCurrent->_Log.push_back("EndProcess(" + std::to_string(nProcess) + "," + std::to_string(bForce) + ")");
}

bool FakeKernel32::waitForEnd(Kernel32::Process nProcess, std::uint32_t) {
    s_pCurrent->_Log.push_back("WaitForEnd(" + std::to_string(nProcess) + ")");
    return true;
}

}  // namespace rtq::test
