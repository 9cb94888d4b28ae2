#pragma once

#include <cstdint>

#include "common/BindingTable.h"

namespace rtq {

// The three registry functions that locate Web Deploy. One table per
// platform: the Windows registry (Advapi32-win32.cpp) or, where there is
// none, a registry in memory that starts empty (Advapi32-posix.cpp). Tests
// may put a table of their own in its place.
struct Advapi32 {
    using Key = std::uint32_t;
    static constexpr Key HKEY_LOCAL_MACHINE_KEY = 0x80000002u;
    static constexpr std::int32_t ERROR_SUCCESS_CODE = 0;
    static constexpr std::int32_t ERROR_FILE_NOT_FOUND_CODE = 2;
    static constexpr std::int32_t ERROR_MORE_DATA_CODE = 234;
    static constexpr std::uint32_t KEY_QUERY_VALUE_ACCESS = 1;

    std::int32_t (*RegOpenKeyExA)(Key hKey, const char* cSubKey, std::uint32_t nOptions,
                                  std::uint32_t nAccess, Key* phResult);
    std::int32_t (*RegQueryValueExA)(Key hKey, const char* cValueName, std::uint32_t* pReserved,
                                     std::uint32_t* pType, unsigned char* pData,
                                     std::uint32_t* pDataSize);
    std::int32_t (*RegCloseKey)(Key hKey);
    // Where the system has no registry of its own, what a missing Web
    // Deploy means there; nullptr for a real registry.
    const char* cAbsent;
};

// The platform's own table.
const Advapi32& platformAdvapi32();

// The table in use: the platform's, unless a test has installed its own.
inline const Advapi32& advapi32() {
    return BindingTable<Advapi32>::current(platformAdvapi32());
}

// Installs a table for the lifetime of the object (tests only).
using ScopedAdvapi32 = BindingTable<Advapi32>::Scoped;

}  // namespace rtq
