#include <windows.h>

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
