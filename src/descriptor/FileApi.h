#pragma once

#include <cstddef>
#include <cstdint>

#include "common/BindingTable.h"

namespace rtq {

// The file operations that descriptor loading and the platform-file test
// need. One table per platform (FileApi-posix.cpp, FileApi-win32.cpp);
// tests may put a table of their own in its place.
struct FileApi {
    using File = std::intptr_t;
    static constexpr File NoFile = -1;

    // Opens an existing file for reading; a folder does not open.
    File (*openRead)(const char* cPath);
    // Creates a file for writing; an existing file is emptied.
    File (*create)(const char* cPath);
    bool (*size)(File oFile, std::uint64_t* pSize);
    // Reads up to nCount bytes, fewer only at the end of the file or on error.
    bool (*read)(File oFile, char* pBuffer, std::size_t nCount, std::size_t* pRead);
    bool (*write)(File oFile, const char* pBuffer, std::size_t nCount, std::size_t* pWritten);
    void (*close)(File oFile);
    // The error code of the last of these operations on this thread, 0 when
    // it reported none.
    int (*lastError)();
    // True when a regular file (not a folder) exists at the path.
    bool (*isFile)(const char* cPath);
    // The code for a buffer that cannot be allocated.
    int nNoMemory;
    // The separator that joins the folders of a path the system forms.
    char cSeparator;
};

// The platform's own table.
const FileApi& platformFileApi();

// The table in use: the platform's, unless a test has installed its own.
inline const FileApi& fileApi() {
    return BindingTable<FileApi>::current(platformFileApi());
}

// Installs a table for the lifetime of the object (tests only).
using ScopedFileApi = BindingTable<FileApi>::Scoped;

}  // namespace rtq
