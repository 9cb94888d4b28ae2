#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "StandInTool.h"
#include "runner/WindowsArguments.h"

std::vector<std::string> toolArguments(int, char**) {
    std::vector<std::string> aArguments = rtq::WindowsArguments::splitCommandLine(::GetCommandLineA());
    if (!aArguments.empty()) {
        aArguments.erase(aArguments.begin());
    }
    return aArguments;
}

std::optional<std::string> rawCommandLine() {
    return std::string(::GetCommandLineA());
}

void rawStandardStreams() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}
