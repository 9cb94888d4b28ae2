/*
 * Answers registry calls from maps in memory, with status codes and size rules modelled on the
 * Windows functions. setString fills _Keys under the path keyPath builds; openKey checks that the
 * path exists and hands out a number, which queryValue and closeKey look up in _Open. An open key
 * holds its path and access, not its values, so queryValue searches _Keys afresh. One mutex guards
 * both maps and the key counter.
 */
#include "MemoryRegistry.h"

#include <cstring>

#include "common/AsciiText.h"

namespace rtq {

namespace {

constexpr std::int32_t ERROR_ACCESS_DENIED_CODE = 5;
constexpr std::int32_t ERROR_INVALID_HANDLE_CODE = 6;

}  // namespace

MemoryRegistry& MemoryRegistry::instance() {
    static MemoryRegistry oRegistry;
    return oRegistry;
}

// The root in front keeps equal subkeys of two roots apart: root 7 with "Software\X" gives
// "7\software\x".
std::string MemoryRegistry::keyPath(Advapi32::Key hRoot, std::string_view cSubKey) {
    return std::to_string(hRoot) + "\\" + AsciiText::lower(cSubKey);
}

void MemoryRegistry::setString(Advapi32::Key hRoot, std::string_view cSubKey, std::string_view cName,
                               std::string_view cValue) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    std::string cData(cValue);
    cData.push_back('\0');
    _Keys[keyPath(hRoot, cSubKey)][AsciiText::lower(cName)] = Value{REG_SZ_TYPE, std::move(cData)};
}

void MemoryRegistry::removeKey(Advapi32::Key hRoot, std::string_view cSubKey) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    // Keys already open on this path stay in _Open; queryValue answers "file not found" for them
    // until they are closed.
    _Keys.erase(keyPath(hRoot, cSubKey));
}

void MemoryRegistry::clear() {
    std::lock_guard<std::mutex> oGuard(_Lock);
    _Keys.clear();
}

std::size_t MemoryRegistry::openKeys() const {
    std::lock_guard<std::mutex> oGuard(_Lock);
    return _Open.size();
}

std::int32_t MemoryRegistry::openKey(Advapi32::Key hRoot, const char* cSubKey, std::uint32_t nAccess,
                                     Advapi32::Key* phResult) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    std::string cPath = keyPath(hRoot, cSubKey ? cSubKey : "");
    if (_Keys.find(cPath) == _Keys.end()) {
        return Advapi32::ERROR_FILE_NOT_FOUND_CODE;
    }
    Advapi32::Key hKey = _NextKey++;
    _Open[hKey] = OpenKey{std::move(cPath), nAccess};
    *phResult = hKey;
    return Advapi32::ERROR_SUCCESS_CODE;
}

std::int32_t MemoryRegistry::queryValue(Advapi32::Key hKey, const char* cName, std::uint32_t* pType,
                                        unsigned char* pData, std::uint32_t* pDataSize) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    auto itOpen = _Open.find(hKey);
    if (itOpen == _Open.end()) {
        return ERROR_INVALID_HANDLE_CODE;
    }
    if (!(itOpen->second.nAccess & Advapi32::KEY_QUERY_VALUE_ACCESS)) {
        return ERROR_ACCESS_DENIED_CODE;
    }
    auto itKey = _Keys.find(itOpen->second.cPath);
    if (itKey == _Keys.end()) {
        return Advapi32::ERROR_FILE_NOT_FOUND_CODE;
    }
    auto itValue = itKey->second.find(AsciiText::lower(cName ? cName : ""));
    if (itValue == itKey->second.end()) {
        return Advapi32::ERROR_FILE_NOT_FOUND_CODE;
    }
    const Value& oValue = itValue->second;
    const auto nNeeded = static_cast<std::uint32_t>(oValue.cData.size());
    if (pType) {
        *pType = oValue.nType;
    }
    // With neither buffer nor size the call only tests that the value exists, and gives its type
    // if asked.
    if (!pDataSize) {
        return pData ? ERROR_INVALID_HANDLE_CODE : Advapi32::ERROR_SUCCESS_CODE;
    }
    // The stored size counts the terminating NUL: "abc" needs 4, so a buffer of 3 receives no
    // bytes, only the size 4 and the more-data code.
    if (pData && *pDataSize < nNeeded) {
        *pDataSize = nNeeded;
        return Advapi32::ERROR_MORE_DATA_CODE;
    }
    if (pData) {
        std::memcpy(pData, oValue.cData.data(), nNeeded);
    }
    *pDataSize = nNeeded;
    return Advapi32::ERROR_SUCCESS_CODE;
}

std::int32_t MemoryRegistry::closeKey(Advapi32::Key hKey) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    return _Open.erase(hKey) ? Advapi32::ERROR_SUCCESS_CODE : ERROR_INVALID_HANDLE_CODE;
}

}  // namespace rtq
