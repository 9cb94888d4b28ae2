/*
 * Supplies the host's platform table from POSIX calls and the /proc file system. The functions are
 * local to this file and reach the host through the table that hostPlatform() returns.
 */
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "HostPlatform.h"

namespace {

std::vector<std::string> arguments(int argc, char** argv) {
    // Skips the program name, so argc must be at least 1.
    return std::vector<std::string>(argv + 1, argv + argc);
}

void* loadLibrary(const std::string& cFile, std::string& cError) {
    // RTLD_NOW makes unresolved symbols fail here, not at a later call.
    void* pLibrary = ::dlopen(cFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary) {
        const char* cReason = ::dlerror();
        cError = cReason ? cReason : "unknown error";
    }
    return pLibrary;
}

void* findFunction(void* pLibrary, const char* cName) {
    return ::dlsym(pLibrary, cName);
}

void freeLibrary(void* pLibrary) {
    ::dlclose(pLibrary);
}

std::string programFolder() {
    char aPath[PATH_MAX];
    // readlink adds no terminator, so the string is built from the length n. "/opt/rtq/rtq-deploy"
    // gives "/opt/rtq/".
    ssize_t n = ::readlink("/proc/self/exe", aPath, sizeof(aPath) - 1);
    if (n <= 0) {
        return "./";
    }
    std::string cPath(aPath, static_cast<std::size_t>(n));
    return cPath.substr(0, cPath.rfind('/') + 1);
}

void rawStandardStreams() {}

void writeOutput(const char* pText, std::size_t nLength) {
    // write may take only part of the bytes. An interrupted call is repeated; another error drops
    // the rest.
    while (nLength > 0) {
        ssize_t n = ::write(STDOUT_FILENO, pText, nLength);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        pText += n;
        nLength -= static_cast<std::size_t>(n);
    }
}

bool isSeparator(char c) {
    return c == '/';
}

void onInterrupt(void (*pHandler)(int nSignal)) {
    struct sigaction oAction {};
    oAction.sa_handler = pHandler;
    ::sigemptyset(&oAction.sa_mask);
    // Reads and waits go on after the handler; the library sees the cancel.
    oAction.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &oAction, nullptr);
    ::sigaction(SIGTERM, &oAction, nullptr);
}

// The entries are positional and must follow the order of HostPlatform's members.
const HostPlatform g_oPosixHost = {
    arguments,
    loadLibrary, findFunction, freeLibrary, programFolder, rawStandardStreams, writeOutput,
    "veltrane.rtq.deployment-provider.so", isSeparator, onInterrupt,
};

}  // namespace

const HostPlatform& hostPlatform() {
    return g_oPosixHost;
}
