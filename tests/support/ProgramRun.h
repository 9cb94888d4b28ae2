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

    // aEnvironment: NAME=VALUE entries that replace or add to this
    // process's environment for the program.
    static ProgramRun of(const std::string& cProgram, const std::vector<std::string>& aArguments,
                         const std::vector<std::string>& aEnvironment = {});

    // Sets a variable of this process's environment, which started
    // programs inherit.
    static void setVariable(const std::string& cName, const std::string& cValue);
};

}  // namespace rtq::test
