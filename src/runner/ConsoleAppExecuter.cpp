#include "ConsoleAppExecuter.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "Cancellation.h"
#include "common/FailureReport.h"

namespace rtq {

namespace {

constexpr std::uint32_t kChunkSize = 1024;

// One pipe call with a fresh record: both ends inheritable.
bool makePipe(Handle& hRead, Handle& hWrite) {
    SecurityAttributes oAttributes = {sizeof(SecurityAttributes), 0, 1};
    hRead = NoHandle;
    hWrite = NoHandle;
    return kernel32().CreatePipe(&hRead, &hWrite, &oAttributes, 0) != 0;
}

// A duplicate in this process, with the source's access.
bool duplicate(Handle hSource, bool bInherit, Handle& hTarget) {
    const Kernel32& oKernel32 = kernel32();
    hTarget = NoHandle;
    Handle hSourceProcess = oKernel32.GetCurrentProcess();
    Handle hTargetProcess = oKernel32.GetCurrentProcess();
    return oKernel32.DuplicateHandle(hSourceProcess, hSource, hTargetProcess, &hTarget, 0,
                                     bInherit ? 1 : 0, Kernel32::DUPLICATE_SAME_ACCESS_OPTION) != 0;
}

void closeHandles(std::initializer_list<Handle> aHandles) {
    for (Handle hHandle : aHandles) {
        kernel32().CloseHandle(hHandle);
    }
}

// Members are cleared once closed, so that nothing is ever closed twice.
void closeMember(Handle& hMember) {
    if (hMember != NoHandle) {
        kernel32().CloseHandle(hMember);
        hMember = NoHandle;
    }
}

void deliver(const ConsoleAppExecuter::OutputCallback& oCallback, std::string_view cOutput) {
    if (oCallback) {
        oCallback(cOutput);
    }
}

// How long a tool asked to end by a cancel has before it is ended at once.
constexpr std::uint32_t kGraceMilliseconds = 3000;

void stopChild(Kernel32::Process nProcess) {
    const Kernel32& oKernel32 = kernel32();
    oKernel32.EndProcess(nProcess, false);
    if (!oKernel32.WaitForEnd(nProcess, kGraceMilliseconds)) {
        oKernel32.EndProcess(nProcess, true);
    }
}

// Waits for a started child and says why the run failed, if it did. A
// status that cannot be obtained (a POSIX host that ignores SIGCHLD) leaves
// the pump's result alone to count.
bool finish(Kernel32::Process nProcess, const Text& cExe, bool bPumped, std::uint32_t nReadError) {
    if (nProcess == Kernel32::NotStarted) {
        return false;
    }
    const Text cReadFailure = "reading the output of " + cExe + " failed with error " + std::to_string(nReadError);
    std::uint32_t nExitCode = 0;
    if (kernel32().WaitForExit(nProcess, &nExitCode)) {
        if (nExitCode != 0) {
            FailureReport::note(cExe + " exited with status " + std::to_string(nExitCode));
            return false;
        }
    } else if (nExitCode != 0) {
        FailureReport::note(cExe + " was ended by signal " + std::to_string(nExitCode));
        return false;
    } else if (!bPumped) {
        FailureReport::note(cReadFailure + "; its exit status could not be obtained");
        return false;
    }
    if (!bPumped) {
        FailureReport::note(cReadFailure);
    }
    return bPumped;
}

}  // namespace

const ClassObject& ConsoleAppExecuter::CONSOLEAPPEXECUTER() {
    return ClassRegistry::obtain("ConsoleAppExecuter",
                                 [] { return std::make_unique<ClassObject>("ConsoleAppExecuter"); });
}

ConsoleAppExecuter::ConsoleAppExecuter() : _OnOutput([](std::string_view) {}) {}

ConsoleAppExecuter::~ConsoleAppExecuter() {
    // Only a subclass that made pipes outside run leaves any open.
    destroyStandardHandles();
    destroyPipes();
}

const ConsoleAppExecuter::OutputCallback& ConsoleAppExecuter::getOnOutput() const {
    return _OnOutput;
}

void ConsoleAppExecuter::setOnOutput(OutputCallback oCallback) {
    _OnOutput = std::move(oCallback);
}

bool ConsoleAppExecuter::run(const Text& exe, const Text& parameters) {
    // Within a deployment, its own scope; alone, one of this run's.
    Cancellation::Scope oScope;
    if (Cancellation::cancelled()) {
        FailureReport::note("cancelled");
        return false;
    }
    if (!createPipes()) {
        FailureReport::note("the pipes for " + exe + " cannot be made");
        return false;
    }
    const Kernel32& oKernel32 = kernel32();
    _Wakeup = oKernel32.CreateWakeup(_OutputHandleRead);
    // Gone before the child is waited for and its wake-up closed.
    std::optional<Cancellation::Child> oChild(std::in_place, _Wakeup);
    const std::array<Handle, 3> aHandles = getStandarHandlesForRunShell();
    const Kernel32::Process nProcess =
        oKernel32.RunShell(parameters.c_str(), exe.c_str(), true, true, aHandles.data());
    if (nProcess == Kernel32::NotStarted) {
        FailureReport::note("cannot start " + exe + ": " + oKernel32.LaunchFailure());
    }
    // The closing note names the program that ran: ftpdeploy on POSIX.
    const Text cRan = oKernel32.LaunchedName(exe.c_str());
    destroyStandardHandles();
    // Nothing is ever written to the tool's input: it reads its end at once.
    destroyInputHandle();
    oChild->started(nProcess);
    const auto release = [&] {
        oChild.reset();
        if (_Wakeup != NoHandle) {
            oKernel32.CloseWakeup(_Wakeup);
            _Wakeup = NoHandle;
        }
    };

    bool bResult = false;
    try {
        // A cancel from here on reaches the child; one before is seen here.
        if (nProcess != Kernel32::NotStarted && !Cancellation::cancelled()) {
            bResult = readOutput();
        }
        if (_OutputDone) {
            deliver(_OnOutput, "\r\n");
        }
    } catch (...) {
        // A callback that throws ends the run where it is: the pipe ends are
        // closed and the child waited for as on every other path, and the
        // exception goes on to the caller.
        destroyPipes();
        release();
        finish(nProcess, cRan, false, _ReadError);
        throw;
    }
    const bool bCancelled = Cancellation::cancelled();
    if (bCancelled && nProcess != Kernel32::NotStarted) {
        stopChild(nProcess);
    }
    destroyPipes();
    release();
    if (bCancelled) {
        FailureReport::note("cancelled");
        finish(nProcess, cRan, false, _ReadError);
        return false;
    }
    return finish(nProcess, cRan, bResult, _ReadError);
}

bool ConsoleAppExecuter::createPipes() {
    if (!createOutputHandles()) {
        return false;
    }
    if (!createInputHandle()) {
        closeMember(_OutputHandle);
        closeMember(_ErrorHandle);
        destroyOutputHandles();
        return false;
    }
    return true;
}

void ConsoleAppExecuter::destroyPipes() {
    destroyOutputHandles();
    destroyInputHandle();
}

bool ConsoleAppExecuter::readOutput() {
    const Kernel32& oKernel32 = kernel32();
    std::uint32_t nError = 0;
    for (;;) {
        // A fresh buffer for every read, on the stack: the callback gets a
        // view of what was read, with no allocation or clearing per chunk.
        char aChunk[kChunkSize];
        std::uint32_t nRead = 0;
        nError = oKernel32.ReadFileOrWakeup(_OutputHandleRead, _Wakeup, aChunk, kChunkSize, &nRead);
        if (nRead == 0) {
            break;
        }
        deliver(_OnOutput, std::string_view(aChunk, std::min(nRead, kChunkSize)));
        _OutputDone = true;
        // A tool that writes without a pause never lets a read wait beside
        // the wake-up: a cancel is looked for between chunks too.
        if (Cancellation::cancelled()) {
            nError = Kernel32::ERROR_OPERATION_ABORTED_CODE;
            break;
        }
    }
    _ReadError = nError;
    return nError == Kernel32::ERROR_BROKEN_PIPE_CODE;
}

bool ConsoleAppExecuter::createOutputHandles() {
    Handle hReadTemporary;
    Handle hWrite;
    if (!makePipe(hReadTemporary, hWrite)) {
        return false;
    }
    Handle hError;
    if (!duplicate(hWrite, true, hError)) {
        closeHandles({hReadTemporary, hWrite});
        return false;
    }
    Handle hRead;
    if (!duplicate(hReadTemporary, false, hRead)) {
        closeHandles({hReadTemporary, hWrite, hError});
        return false;
    }
    closeHandles({hReadTemporary});
    _OutputHandle = hWrite;
    _OutputHandleRead = hRead;
    _ErrorHandle = hError;
    return true;
}

bool ConsoleAppExecuter::createInputHandle() {
    Handle hRead;
    Handle hWriteTemporary;
    if (!makePipe(hRead, hWriteTemporary)) {
        return false;
    }
    Handle hWrite;
    if (!duplicate(hWriteTemporary, false, hWrite)) {
        closeHandles({hRead, hWriteTemporary});
        return false;
    }
    closeHandles({hWriteTemporary});
    _InputHandle = hRead;
    _InputHandleWrite = hWrite;
    return true;
}

void ConsoleAppExecuter::destroyOutputHandles() {
    closeMember(_OutputHandleRead);
}

void ConsoleAppExecuter::destroyInputHandle() {
    closeMember(_InputHandleWrite);
}

void ConsoleAppExecuter::destroyStandardHandles() {
    closeMember(_InputHandle);
    closeMember(_OutputHandle);
    closeMember(_ErrorHandle);
}

std::array<Handle, 3> ConsoleAppExecuter::getStandarHandlesForRunShell() const {
    return {_InputHandle, _OutputHandle, _ErrorHandle};
}

}  // namespace rtq
