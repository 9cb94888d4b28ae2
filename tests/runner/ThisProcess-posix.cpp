/*
 * Gives the runner tests a POSIX view of their own process: its open descriptors, its remaining
 * children and what a handle is good for.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "ProcessRun.h"

namespace rtq::test {

std::string childProgram() {
    return RTQ_TEST_CHILD;
}

// The entries ".", ".." and the listing's own descriptor are counted too, so only the difference
// between two calls means something.
std::size_t openHandleCount() {
    std::size_t nCount = 0;
    DIR* pFolder = ::opendir("/proc/self/fd");
    while (pFolder && ::readdir(pFolder)) {
        ++nCount;
    }
    if (pFolder) {
        ::closedir(pFolder);
    }
    return nCount;
}

// A child that has ended but was not waited for still gives false, and this call reaps it.
bool noChildLeft() {
    int nStatus;
    return ::waitpid(-1, &nStatus, WNOHANG) == -1 && errno == ECHILD;
}

// A handle is a descriptor plus one (see Kernel32-posix.cpp).
bool isInheritable(Handle hHandle) {
    const int nFlags = ::fcntl(static_cast<int>(hHandle - 1), F_GETFD);
    return nFlags >= 0 && (nFlags & FD_CLOEXEC) == 0;
}

bool writeTo(Handle hHandle, std::string_view cText) {
    return ::write(static_cast<int>(hHandle - 1), cText.data(), cText.size()) == static_cast<ssize_t>(cText.size());
}

std::vector<std::string> missingPrograms() {
    return {"/nonexistent/rtq-no-such-tool", "rtq-no-such-tool.exe", ""};
}

}  // namespace rtq::test
