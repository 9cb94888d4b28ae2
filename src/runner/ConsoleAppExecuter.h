#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/ClassRegistry.h"
#include "common/Text.h"
#include "runner/Kernel32.h"

namespace rtq {

// Runs one console program with its standard input, output and error on
// two anonymous pipes, and hands everything it writes to the output
// callback, chunk by chunk as it arrives.
class ConsoleAppExecuter {
public:
    using OutputCallback = std::function<void(std::string_view cOutput)>;

    static const ClassObject& CONSOLEAPPEXECUTER();

    ConsoleAppExecuter();
    virtual ~ConsoleAppExecuter();
    ConsoleAppExecuter(const ConsoleAppExecuter&) = delete;
    ConsoleAppExecuter& operator=(const ConsoleAppExecuter&) = delete;

    const OutputCallback& getOnOutput() const;
    void setOnOutput(OutputCallback oCallback);

    // Starts exe with the parameter string and pumps its output. True when
    // the program started, its output ended on a broken pipe and it exited
    // with status 0 (or its status cannot be obtained). A failure notes its
    // reason in the failure report. A cancel ends the program (after a
    // grace, at once), and the run returns false.
    bool run(const Text& exe, const Text& parameters);

protected:
    bool _OutputDone = false;
    OutputCallback _OnOutput;
    Handle _InputHandle = NoHandle;
    Handle _OutputHandle = NoHandle;
    Handle _ErrorHandle = NoHandle;
    Handle _OutputHandleRead = NoHandle;
    Handle _InputHandleWrite = NoHandle;
    // A cancel wakes the pump through it, where the system has one.
    Handle _Wakeup = NoHandle;
    // The error code of the pump's last read.
    std::uint32_t _ReadError = 0;

    // Both pipes, output pipe first. False when either cannot be made; then
    // no handle made here is left open.
    bool createPipes();
    // Closes this process's ends of both pipes.
    void destroyPipes();
    // Pumps the output pipe to the callback until a read delivers nothing
    // or a cancel wakes it. True when the output ended on a broken pipe.
    bool readOutput();

    // The output pipe: _OutputHandle, _ErrorHandle (both inheritable, on its
    // write end) and _OutputHandleRead. The members change only on success.
    bool createOutputHandles();
    // The input pipe: _InputHandle (inheritable) and _InputHandleWrite.
    bool createInputHandle();
    void destroyOutputHandles();
    void destroyInputHandle();
    // Closes the child's three handles in this process.
    void destroyStandardHandles();
    // Standard input, output and error for the launcher.
    std::array<Handle, 3> getStandarHandlesForRunShell() const;
};

}  // namespace rtq
