#include <windows.h>

#include <cstring>

#include "Advapi32.h"

namespace rtq {

namespace {

HKEY toHkey(Advapi32::Key hKey) {
    // Predefined keys are negative 32-bit values; widen them with their sign.
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(hKey)));
}

Advapi32::Key fromHkey(HKEY hKey) {
    return static_cast<Advapi32::Key>(reinterpret_cast<ULONG_PTR>(hKey));
}

// Every call loads the library, calls the function by its export name and
// frees the library again; nothing of advapi32 is imported at load time.
template <typename Function, typename Call>
std::int32_t callAdvapi32(const char* cExport, Call oCall) {
    HMODULE hLibrary = ::LoadLibraryA("ADVAPI32.DLL");
    if (!hLibrary) {
        return static_cast<std::int32_t>(::GetLastError());
    }
    FARPROC pProc = ::GetProcAddress(hLibrary, cExport);
    if (!pProc) {
        std::int32_t nError = static_cast<std::int32_t>(::GetLastError());
        ::FreeLibrary(hLibrary);
        return nError;
    }
    Function pFunction;
    static_assert(sizeof(pFunction) == sizeof(pProc));
    std::memcpy(&pFunction, &pProc, sizeof(pFunction));
    std::int32_t nResult = oCall(pFunction);
    ::FreeLibrary(hLibrary);
    return nResult;
}

std::int32_t regOpenKeyExA(Advapi32::Key hKey, const char* cSubKey, std::uint32_t nOptions,
                           std::uint32_t nAccess, Advapi32::Key* phResult) {
    using Function = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
    return callAdvapi32<Function>("RegOpenKeyExA", [&](Function pFunction) {
        HKEY hResult = nullptr;
        LONG nResult = pFunction(toHkey(hKey), cSubKey, nOptions, nAccess, &hResult);
        *phResult = fromHkey(hResult);
        return static_cast<std::int32_t>(nResult);
    });
}

std::int32_t regQueryValueExA(Advapi32::Key hKey, const char* cValueName, std::uint32_t* pReserved,
                              std::uint32_t* pType, unsigned char* pData, std::uint32_t* pDataSize) {
    using Function = LONG(WINAPI*)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
    return callAdvapi32<Function>("RegQueryValueExA", [&](Function pFunction) {
        DWORD nType = 0;
        DWORD nSize = pDataSize ? *pDataSize : 0;
        LONG nResult = pFunction(toHkey(hKey), cValueName, reinterpret_cast<LPDWORD>(pReserved),
                                 &nType, pData, pDataSize ? &nSize : nullptr);
        if (pType) {
            *pType = nType;
        }
        if (pDataSize) {
            *pDataSize = nSize;
        }
        return static_cast<std::int32_t>(nResult);
    });
}

std::int32_t regCloseKey(Advapi32::Key hKey) {
    using Function = LONG(WINAPI*)(HKEY);
    return callAdvapi32<Function>("RegCloseKey", [&](Function pFunction) {
        return static_cast<std::int32_t>(pFunction(toHkey(hKey)));
    });
}

const Advapi32 g_oWin32Advapi32 = {regOpenKeyExA, regQueryValueExA, regCloseKey, nullptr};

}  // namespace

const Advapi32& platformAdvapi32() {
    return g_oWin32Advapi32;
}

}  // namespace rtq
