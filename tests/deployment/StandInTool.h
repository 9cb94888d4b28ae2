#pragma once

#include <optional>
#include <string>

// The command line exactly as the system handed it over, where the platform
// keeps one (Windows); no value elsewhere.
std::optional<std::string> rawCommandLine();
