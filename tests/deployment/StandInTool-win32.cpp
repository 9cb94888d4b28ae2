#include <windows.h>

#include "StandInTool.h"

std::optional<std::string> rawCommandLine() {
    return std::string(::GetCommandLineA());
}
