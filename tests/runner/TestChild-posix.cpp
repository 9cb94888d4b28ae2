#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestChild.h"

namespace testchild {

void useBinaryOutput() {}

bool startGrandchild(const std::string& cSelf, const std::vector<std::string>& aArguments) {
    std::vector<std::string> aAll = {cSelf};
    aAll.insert(aAll.end(), aArguments.begin(), aArguments.end());
    std::vector<char*> aArgv;
    for (std::string& cArgument : aAll) {
        aArgv.push_back(cArgument.data());
    }
    aArgv.push_back(nullptr);
    pid_t nPid;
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
