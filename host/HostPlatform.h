#pragma once

#include <string>
#include <vector>

// What the host needs of the operating system, one table per platform
// (HostPlatform-posix.cpp, HostPlatform-win32.cpp).
// Texts are UTF-8: paths and arguments as the library's UTF-8 entries take them.
struct HostPlatform {
    // The program's arguments after its name (Windows: the wide command line).
    std::vector<std::string> (*arguments)(int argc, char** argv);
    // Loads a library; nullptr on failure, with the reason in cError.
    void* (*loadLibrary)(const std::string& cFile, std::string& cError);
    // The address of an exported function, or nullptr.
    void* (*findFunction)(void* pLibrary, const char* cName);
    void (*freeLibrary)(void* pLibrary);
    // The folder of the running program, with a trailing separator.
    std::string (*programFolder)();
    // Makes standard output and error pass bytes through unchanged.
    void (*rawStandardStreams)();
    // Writes bytes to standard output at once, unchanged.
    void (*writeOutput)(const char* pText, std::size_t nLength);
    // The library file's name on this platform.
    const char* cLibraryName;
    // True when c ends a folder name in a path.
    bool (*isSeparator)(char c);
    // Calls pHandler with the signal's number (SIGINT 2, SIGTERM 15) when
    // the user interrupts: POSIX SIGINT and SIGTERM, in a signal handler;
    // Windows Ctrl-C (2) and Ctrl-Break or closing the console (15), on a
    // thread of the system's.
    void (*onInterrupt)(void (*pHandler)(int nSignal));
};

const HostPlatform& hostPlatform();
