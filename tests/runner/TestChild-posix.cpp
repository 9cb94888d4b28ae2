/*
 * Gives the test child its POSIX side: arguments straight from argv, open descriptors found by
 * probing the numbers 0 to 1023, and a grandchild started from the same program file.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "TestChild.h"

namespace testchild {

void useBinaryOutput() {}

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string rawCommandLine() {
    return {};
}

void closeOutput() {
    std::fclose(stdout);
    std::fclose(stderr);
}

std::size_t openHandleCount() {
    std::size_t nCount = 0;
    // fstat succeeds only on an open descriptor and opens none itself, so probing does not change
    // the count.
    for (int nFd = 0; nFd < 1024; ++nFd) {
        struct stat oStat;
        nCount += ::fstat(nFd, &oStat) == 0 ? 1 : 0;
    }
    return nCount;
}

bool startGrandchild(const std::string& cSelf, const std::vector<std::string>& aArguments) {
    std::vector<std::string> aAll = {cSelf};
    aAll.insert(aAll.end(), aArguments.begin(), aArguments.end());
    std::vector<char*> aArgv;
    for (std::string& cArgument : aAll) {
        aArgv.push_back(cArgument.data());
    }
    aArgv.push_back(nullptr);
    pid_t nPid;
    // Without file actions the grandchild inherits standard output, which keeps the runner's pipe
    // open after this process has ended.
    return ::posix_spawn(&nPid, cSelf.c_str(), nullptr, nullptr, aArgv.data(), environ) == 0;
}

std::string describeDescriptors() {
    std::string cText;
    for (int nFd = 0; nFd < 1024; ++nFd) {
        struct stat oStat;
        if (::fstat(nFd, &oStat) != 0) {
            continue;
        }
        if (!cText.empty()) {
            cText += ' ';
        }
        cText += std::to_string(nFd) + (S_ISFIFO(oStat.st_mode) ? ":p" : ":o");
    }
    return cText;
}

}  // namespace testchild
