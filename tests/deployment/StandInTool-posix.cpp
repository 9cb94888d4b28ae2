#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "StandInTool.h"

std::vector<std::string> toolArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> rawCommandLine() {
    return std::nullopt;
}

void rawStandardStreams() {}

long processId() {
    return static_cast<long>(::getpid());
}

void ignoreTermination() {
    ::signal(SIGTERM, SIG_IGN);
}

bool inputEndsWithin(int nSeconds) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    for (;;) {
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now()).count();
        if (nLeft <= 0) {
            return false;
        }
        pollfd oInput = {STDIN_FILENO, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the time left is computed
        // afresh, so waking early does not move the deadline.
        if (::poll(&oInput, 1, static_cast<int>(nLeft)) <= 0) {
            continue;
        }
        char aBuffer[256];
        // Data that comes before the end is read and dropped.
        if (::read(STDIN_FILENO, aBuffer, sizeof(aBuffer)) <= 0) {
            return true;
        }
    }
}
