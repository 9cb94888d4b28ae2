#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "StandInTool.h"
#include "common/Wide-win32.h"
#include "runner/WindowsArguments.h"

// The wide command line in UTF-8, as a tool that reads it sees its
// arguments, whatever the ANSI code page.
std::string wideCommandLine() {
    return rtq::narrow(::GetCommandLineW()).value_or("(not UTF-16)");
}

std::vector<std::string> toolArguments(int, char**) {
    std::vector<std::string> aArguments = rtq::WindowsArguments::splitCommandLine(wideCommandLine());
    // The first entry is the program itself, and without it the list matches what argv + 1 gives
    // on POSIX.
    if (!aArguments.empty()) {
        aArguments.erase(aArguments.begin());
    }
    return aArguments;
}

std::optional<std::string> rawCommandLine() {
    return wideCommandLine();
}

void rawStandardStreams() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

long processId() {
    return static_cast<long>(::GetCurrentProcessId());
}

void ignoreTermination() {}

bool inputEndsWithin(int nSeconds) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    HANDLE hInput = ::GetStdHandle(STD_INPUT_HANDLE);
    while (std::chrono::steady_clock::now() < tEnd) {
        DWORD nAvailable = 0;
        // Once the writer has closed the pipe and it is drained, the peek fails with
        // ERROR_BROKEN_PIPE. Another error, as from a handle that is no pipe, counts as input
        // still open.
        if (!::PeekNamedPipe(hInput, nullptr, 0, nullptr, &nAvailable, nullptr)) {
            return ::GetLastError() == ERROR_BROKEN_PIPE;
        }
        // ReadFile would block on an empty pipe and overrun the deadline, so it runs only when
        // bytes are waiting.
        if (nAvailable > 0) {
            char aBuffer[256];
            DWORD nRead = 0;
            ::ReadFile(hInput, aBuffer, sizeof(aBuffer), &nRead, nullptr);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return false;
}
