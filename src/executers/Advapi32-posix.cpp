/*
 * Serves the registry table from the one MemoryRegistry instance, so a key opened through one
 * function is known to the other two. The options and the reserved pointer are dropped on the way.
 */
#include "Advapi32.h"
#include "MemoryRegistry.h"

namespace rtq {

namespace {

std::int32_t regOpenKeyExA(Advapi32::Key hKey, const char* cSubKey, std::uint32_t /*nOptions*/,
                           std::uint32_t nAccess, Advapi32::Key* phResult) {
    return MemoryRegistry::instance().openKey(hKey, cSubKey, nAccess, phResult);
}

std::int32_t regQueryValueExA(Advapi32::Key hKey, const char* cValueName, std::uint32_t* /*pReserved*/,
                              std::uint32_t* pType, unsigned char* pData, std::uint32_t* pDataSize) {
    return MemoryRegistry::instance().queryValue(hKey, cValueName, pType, pData, pDataSize);
}

std::int32_t regCloseKey(Advapi32::Key hKey) {
    return MemoryRegistry::instance().closeKey(hKey);
}

// The non-null last field makes MSDeployExecuter::noteNotInstalled word its reason with this text
// instead of saying that Web Deploy is not installed.
const Advapi32 g_oMemoryAdvapi32 = {regOpenKeyExA, regQueryValueExA, regCloseKey,
                                     "Web Deploy is not available on this system"};

}  // namespace

const Advapi32& platformAdvapi32() {
    return g_oMemoryAdvapi32;
}

}  // namespace rtq
