#pragma once

#include <optional>
#include <string>

#include "HostPlatform.h"

// The library rtq-deploy loads: FILE of --library when given; else the file
// beside the program; where none lies there and the platform's loader has a
// search of its own (LibraryLookup-posix.cpp), the library's versioned name,
// which the loader finds through the program's run path (an installed
// rtq-deploy).
std::string libraryToLoad(const std::optional<std::string>& cGiven, const HostPlatform& oPlatform);

// The name handed to the loader's own search, or nullptr where the library
// must lie beside the program (LibraryLookup-win32.cpp).
const char* loaderLibraryName();
