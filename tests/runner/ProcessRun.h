#pragma once

// Runs of real processes, the test child (see TestChild.cpp) among them,
// through the platform's own kernel32 layer: what the cases of both
// platforms share.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/Kernel32.h"

namespace rtq::test {

// The test child's path as this platform writes paths.
std::string childProgram();
inline const std::string kChild = childProgram();

struct RunResult {
    bool bResult = false;
    std::vector<std::string> aChunks;

    std::string output() const {
        std::string cAll;
        for (const std::string& cChunk : aChunks) {
            cAll += cChunk;
        }
        return cAll;
    }
};

// One run of a fresh executer, every chunk kept.
RunResult run(const std::string& cExe, const std::string& cParameters);

// What this process has of the platform (ThisProcess-<platform>.cpp).
// Its open descriptors or handles.
std::size_t openHandleCount();
// No child of this process is left running (on POSIX: nor unwaited for).
bool noChildLeft();
// Whether a handle of this process is inherited by the programs it starts
// (false too when it is no handle).
bool isInheritable(Handle hHandle);
// Writes all of cText through a handle.
bool writeTo(Handle hHandle, std::string_view cText);
// Programs that cannot be started: a path through a missing folder, a bare
// name found nowhere, and the empty text.
std::vector<std::string> missingPrograms();

// A run of the child with its parameter string and what it must give.
struct ChildCase {
    const char* cName;
    const char* cParameters;
    bool bExpected;
    std::vector<std::string> aChunks;
    friend void PrintTo(const ChildCase& oCase, std::ostream* pStream) { *pStream << oCase.cName; }
};

// Its cases come from every platform's file.
class ChildRun : public testing::TestWithParam<ChildCase> {};

}  // namespace rtq::test
