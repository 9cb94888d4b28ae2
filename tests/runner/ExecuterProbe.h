#pragma once

#include <array>

#include "runner/ConsoleAppExecuter.h"

namespace rtq::test {

// Opens the protected operations and members to the tests.
class ExecuterProbe : public ConsoleAppExecuter {
public:
    using ConsoleAppExecuter::createInputHandle;
    using ConsoleAppExecuter::createOutputHandles;
    using ConsoleAppExecuter::createPipes;
    using ConsoleAppExecuter::destroyInputHandle;
    using ConsoleAppExecuter::destroyOutputHandles;
    using ConsoleAppExecuter::destroyPipes;
    using ConsoleAppExecuter::destroyStandardHandles;
    using ConsoleAppExecuter::getStandarHandlesForRunShell;
    using ConsoleAppExecuter::readOutput;

    // _InputHandle, _OutputHandle, _ErrorHandle, _OutputHandleRead,
    // _InputHandleWrite.
    std::array<Handle, 5> handles() const {
        return {_InputHandle, _OutputHandle, _ErrorHandle, _OutputHandleRead, _InputHandleWrite};
    }
    void setHandles(const std::array<Handle, 5>& aHandles) {
        _InputHandle = aHandles[0];
        _OutputHandle = aHandles[1];
        _ErrorHandle = aHandles[2];
        _OutputHandleRead = aHandles[3];
        _InputHandleWrite = aHandles[4];
    }
    bool outputDone() const { return _OutputDone; }
};

}  // namespace rtq::test
