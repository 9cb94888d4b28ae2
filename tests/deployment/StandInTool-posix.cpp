#include "StandInTool.h"

std::vector<std::string> toolArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> rawCommandLine() {
    return std::nullopt;
}

void rawStandardStreams() {}
