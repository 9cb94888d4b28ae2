/*
 * Tells who this process is and whether another one runs; a name or variable that cannot be had
 * gives a fallback, not an error.
 */
#include "platform/ThisProcess.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace ftpdeploy {

std::string ThisProcess::name() {
    // Zero-filled with one byte held back, so the name ends in a null even if it was cut.
    std::array<char, 256> aName{};
    if (gethostname(aName.data(), aName.size() - 1) != 0) {
        return "unknown";
    }
    return aName.data();
}

long ThisProcess::processId() {
    return static_cast<long>(getpid());
}

bool ThisProcess::isRunning(long nProcessId) {
    // kill() takes 0 and negative numbers as process groups, so these are not probed.
    if (nProcessId <= 0) {
        return true;
    }
    // EPERM: it runs, under another user.
    return kill(static_cast<pid_t>(nProcessId), 0) == 0 || errno != ESRCH;
}

std::optional<std::string> ThisProcess::variable(const char* cName) {
    const char* cValue = std::getenv(cName);
    return cValue == nullptr ? std::nullopt : std::optional<std::string>(cValue);
}

std::string ThisProcess::homeFolder() {
    const char* cHome = std::getenv("HOME");
    return cHome == nullptr ? std::string() : std::string(cHome);
}

}  // namespace ftpdeploy
