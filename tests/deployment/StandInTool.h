#pragma once

#include <optional>
#include <string>
#include <vector>

// The arguments as a tool built with a current C runtime reads them (on
// Windows from the raw command line by the post-2008 rules, which the old
// msvcrt.dll of MinGW programs does not follow).
std::vector<std::string> toolArguments(int argc, char** argv);

// Standard output and error pass bytes through unchanged.
void rawStandardStreams();

// The command line exactly as the system handed it over, where the platform
// keeps one (Windows); no value elsewhere.
std::optional<std::string> rawCommandLine();

// This process's id.
long processId();

// Lets SIGTERM pass unheeded (POSIX; Windows has no such request).
void ignoreTermination();

// Whether standard input reaches its end within nSeconds.
bool inputEndsWithin(int nSeconds);
