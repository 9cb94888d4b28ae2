#pragma once

#include <string>
#include <vector>

namespace rtq::test {

// What a program wrote and how it ended, run to its end with its standard
// output and standard error kept apart and its standard input empty.
struct ProgramRun {
    int nExitCode = -1;  // -1 when it could not be started or did not exit normally
    std::string cOutput;
    std::string cError;

    static ProgramRun of(const std::string& cProgram, const std::vector<std::string>& aArguments,
                         const std::vector<std::string>& aEnvironment = {});
};

}  // namespace rtq::test
