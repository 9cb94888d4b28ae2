#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "Advapi32.h"

namespace rtq {

// A registry held in memory, for platforms without one. It starts empty, so
// Web Deploy is simply not installed until something fills it. Key paths and
// value names are matched without regard to ASCII letter case, as Windows
// does.
class MemoryRegistry {
public:
    static constexpr std::uint32_t REG_SZ_TYPE = 1;

    static MemoryRegistry& instance();

    // Stores a string value as Windows does: its bytes and a terminating NUL.
    void setString(Advapi32::Key hRoot, std::string_view cSubKey, std::string_view cName,
                   std::string_view cValue);
    void removeKey(Advapi32::Key hRoot, std::string_view cSubKey);
    void clear();
    // How many keys are open now.
    std::size_t openKeys() const;

    std::int32_t openKey(Advapi32::Key hRoot, const char* cSubKey, std::uint32_t nAccess,
                         Advapi32::Key* phResult);
    std::int32_t queryValue(Advapi32::Key hKey, const char* cName, std::uint32_t* pType,
                            unsigned char* pData, std::uint32_t* pDataSize);
    std::int32_t closeKey(Advapi32::Key hKey);

private:
    struct Value {
        std::uint32_t nType;
        std::string cData;
    };
    struct OpenKey {
        std::string cPath;
        std::uint32_t nAccess;
    };

    static std::string keyPath(Advapi32::Key hRoot, std::string_view cSubKey);

    mutable std::mutex _Lock;
    std::map<std::string, std::map<std::string, Value>> _Keys;
    std::map<Advapi32::Key, OpenKey> _Open;
    Advapi32::Key _NextKey = 1;
};

}  // namespace rtq
