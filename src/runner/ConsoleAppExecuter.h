#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/Text.h"

namespace rtq {

// A Windows handle held as an unsigned 32-bit value; 0 means none.
using Handle = std::uint32_t;
constexpr Handle NoHandle = 0;

// Runs one console program with its standard input, output and error on
// two anonymous pipes, and hands everything it writes to the output
// callback, chunk by chunk as it arrives.
class ConsoleAppExecuter {
public:
    using OutputCallback = std::function<void(std::string_view cOutput)>;

    ConsoleAppExecuter();
    virtual ~ConsoleAppExecuter();
    ConsoleAppExecuter(const ConsoleAppExecuter&) = delete;
    ConsoleAppExecuter& operator=(const ConsoleAppExecuter&) = delete;

    const OutputCallback& getOnOutput() const;
    void setOnOutput(OutputCallback oCallback);

    // Starts exe with the parameter string and pumps its output. True when
    // the program started, its output ended on a broken pipe and it exited
    // with status 0.
    bool run(const Text& exe, const Text& parameters);

protected:
    bool _OutputDone = false;
    OutputCallback _OnOutput;
    Handle _InputHandle = NoHandle;
    Handle _OutputHandle = NoHandle;
    Handle _ErrorHandle = NoHandle;
    Handle _OutputHandleRead = NoHandle;
    Handle _InputHandleWrite = NoHandle;

    // (the helper adds the protected operations of the pipes and handles)
};

}  // namespace rtq
