/*
 * Runs a program to its end with posix_spawn, its output and error going to two temporary files
 * and its input coming from /dev/null. The files are read only after the program has ended. It can
 * therefore write more than a pipe would hold without waiting for a reader.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "ProgramRun.h"

extern char** environ;

namespace rtq::test {

namespace {

// The child wrote through a duplicate of this descriptor, which shares its file position, so
// without the rewind reading would start at the end. Closing the file also deletes it.
std::string takeFile(std::FILE* pFile) {
    std::fflush(pFile);
    std::rewind(pFile);
    std::string cText;
    char aBuffer[65536];
    std::size_t n;
    while ((n = std::fread(aBuffer, 1, sizeof(aBuffer), pFile)) > 0) {
        cText.append(aBuffer, n);
    }
    std::fclose(pFile);
    return cText;
}

}  // namespace

// aEnvironment entries NAME=VALUE replace or add to this process's environment.
ProgramRun ProgramRun::of(const std::string& cProgram, const std::vector<std::string>& aArguments,
                          const std::vector<std::string>& aEnvironment) {
    ProgramRun oRun;
    std::FILE* pOut = std::tmpfile();
    std::FILE* pErr = std::tmpfile();
    std::vector<char*> aArgv;
    aArgv.push_back(const_cast<char*>(cProgram.c_str()));
    for (const std::string& cArgument : aArguments) {
        aArgv.push_back(const_cast<char*>(cArgument.c_str()));
    }
    aArgv.push_back(nullptr);
    std::vector<std::string> aEnv(aEnvironment);
    for (char** p = environ; *p; ++p) {
        const std::string cEntry(*p);
        // The name keeps its '=', so that PATH= does not match an entry that sets PATHEXT=.
        const std::string cName = cEntry.substr(0, cEntry.find('=') + 1);
        bool bReplaced = false;
        for (const std::string& cOwn : aEnvironment) {
            bReplaced = bReplaced || cOwn.rfind(cName, 0) == 0;
        }
        if (!bReplaced) {
            aEnv.push_back(cEntry);
        }
    }
    // The pointers are taken only when aEnv is complete, since a growing vector moves its strings.
    std::vector<char*> aEnvp;
    for (std::string& cEntry : aEnv) {
        aEnvp.push_back(cEntry.data());
    }
    aEnvp.push_back(nullptr);

    posix_spawn_file_actions_t oActions;
    posix_spawn_file_actions_init(&oActions);
    posix_spawn_file_actions_addopen(&oActions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&oActions, fileno(pOut), 1);
    posix_spawn_file_actions_adddup2(&oActions, fileno(pErr), 2);
    pid_t nPid = 0;
    int nStatus = 0;
    // A program ended by a signal fails WIFEXITED and leaves the exit code at -1.
    if (posix_spawn(&nPid, cProgram.c_str(), &oActions, nullptr, aArgv.data(), aEnvp.data()) == 0 &&
        waitpid(nPid, &nStatus, 0) == nPid && WIFEXITED(nStatus)) {
        oRun.nExitCode = WEXITSTATUS(nStatus);
    }
    posix_spawn_file_actions_destroy(&oActions);
    oRun.cOutput = takeFile(pOut);
    oRun.cError = takeFile(pErr);
    return oRun;
}

void ProgramRun::setVariable(const std::string& cName, const std::string& cValue) {
    ::setenv(cName.c_str(), cValue.c_str(), 1);
}

}  // namespace rtq::test
