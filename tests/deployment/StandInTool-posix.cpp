#include "StandInTool.h"

std::optional<std::string> rawCommandLine() {
    return std::nullopt;
}
