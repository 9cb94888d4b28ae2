/*
 * Serves the registry table from the Windows registry, using the wide functions while callers see
 * UTF-8. Each table function widens its names, then goes through callAdvapi32, which finds the
 * export and passes it to a lambda that makes the call. Keys travel as 32-bit numbers and are
 * turned back into handles for each call. Results are Windows error codes, including those for a
 * failed library load or text conversion.
 */
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "Advapi32.h"
#include "common/Wide-win32.h"

namespace rtq {

namespace {

// On 64-bit Windows 0x80000002 becomes 0xFFFFFFFF80000002, the form in which the system defines
// HKEY_LOCAL_MACHINE; widening without the sign would give a different handle.
HKEY toHkey(Advapi32::Key hKey) {
    // Predefined keys are negative 32-bit values; widen them with their sign.
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(hKey)));
}

// Keeps the low 32 bits only; toHkey rebuilds the upper half from the sign bit.
Advapi32::Key fromHkey(HKEY hKey) {
    return static_cast<Advapi32::Key>(reinterpret_cast<ULONG_PTR>(hKey));
}

// Every call loads the library, calls the function by its export name and
// frees the library again; nothing of advapi32 is imported at load time.
template <typename Function, typename Call>
std::int32_t callAdvapi32(const char* cExport, Call oCall) {
    HMODULE hLibrary = ::LoadLibraryW(L"ADVAPI32.DLL");
    if (!hLibrary) {
        return static_cast<std::int32_t>(::GetLastError());
    }
    FARPROC pProc = ::GetProcAddress(hLibrary, cExport);
    if (!pProc) {
        // Read before FreeLibrary, which may set a last error of its own.
        std::int32_t nError = static_cast<std::int32_t>(::GetLastError());
        ::FreeLibrary(hLibrary);
        return nError;
    }
    Function pFunction;
    static_assert(sizeof(pFunction) == sizeof(pProc));
    // Copies the pointer's bytes to give it the export's real signature; the assertion above
    // guarantees that both pointers have the same size.
    std::memcpy(&pFunction, &pProc, sizeof(pFunction));
    std::int32_t nResult = oCall(pFunction);
    ::FreeLibrary(hLibrary);
    return nResult;
}

// The registry's wide functions, with names and string values in UTF-8.
std::int32_t regOpenKeyExA(Advapi32::Key hKey, const char* cSubKey, std::uint32_t nOptions,
                           std::uint32_t nAccess, Advapi32::Key* phResult) {
    std::optional<std::wstring> cWide = widen(cSubKey ? cSubKey : "");
    if (!cWide) {
        return ERROR_NO_UNICODE_TRANSLATION;
    }
    using Function = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
    return callAdvapi32<Function>("RegOpenKeyExW", [&](Function pFunction) {
        HKEY hResult = nullptr;
        // A null subkey stays null and does not become an empty name, although widen was given an
        // empty text to work on.
        LONG nResult = pFunction(toHkey(hKey), cSubKey ? cWide->c_str() : nullptr, nOptions, nAccess, &hResult);
        *phResult = fromHkey(hResult);
        return static_cast<std::int32_t>(nResult);
    });
}

// A string value comes as UTF-8 with one terminating NUL (none when it was
// stored without any byte); ERROR_MORE_DATA when that does not fit *pDataSize.
std::int32_t regQueryValueExA(Advapi32::Key hKey, const char* cValueName, std::uint32_t* pReserved,
                              std::uint32_t* pType, unsigned char* pData, std::uint32_t* pDataSize) {
    std::optional<std::wstring> cWideName = widen(cValueName ? cValueName : "");
    if (!cWideName) {
        return ERROR_NO_UNICODE_TRANSLATION;
    }
    using Function = LONG(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
    return callAdvapi32<Function>("RegQueryValueExW", [&](Function pFunction) {
        const LPCWSTR cName = cValueName ? cWideName->c_str() : nullptr;
        DWORD nType = 0;
        DWORD nBytes = 0;
        // With no buffer this call only asks for the type and the size in bytes; the second call
        // then fetches the data.
        LONG nResult = pFunction(toHkey(hKey), cName, reinterpret_cast<LPDWORD>(pReserved), &nType, nullptr, &nBytes);
        // The extra wide character leaves zeroed room behind the data and keeps the buffer from
        // being empty for a value of 0 bytes.
        std::vector<BYTE> aValue(nBytes + sizeof(wchar_t));
        if (nResult == ERROR_SUCCESS && nBytes > 0) {
            nResult = pFunction(toHkey(hKey), cName, reinterpret_cast<LPDWORD>(pReserved), &nType, aValue.data(),
                                &nBytes);
        }
        if (nResult != ERROR_SUCCESS) {
            return static_cast<std::int32_t>(nResult);
        }
        if (pType) {
            *pType = nType;
        }
        std::vector<unsigned char> aData(aValue.begin(), aValue.begin() + nBytes);
        if ((nType == REG_SZ || nType == REG_EXPAND_SZ) && nBytes > 0) {
            // Counts whole wide characters, so an odd last byte is dropped: 7 bytes give 3
            // characters.
            std::wstring cWide(nBytes / sizeof(wchar_t), L'\0');
            std::memcpy(cWide.data(), aValue.data(), cWide.size() * sizeof(wchar_t));
            // Cuts at the first NUL, since a stored string may have none, one or several. The wide
            // text "ab" with its NUL is 6 bytes, so 3 characters, cut to 2; as UTF-8 with one NUL
            // it leaves here as 3 bytes.
            cWide.resize(std::wcslen(cWide.c_str()));
            MaybeText cText = narrow(cWide);
            if (!cText) {
                return static_cast<std::int32_t>(ERROR_NO_UNICODE_TRANSLATION);
            }
            aData.assign(cText->begin(), cText->end());
            aData.push_back(0);
        }
        if (!pDataSize) {
            return static_cast<std::int32_t>(ERROR_SUCCESS);
        }
        // The caller's capacity must be saved first, because the next line replaces it with the
        // size needed. That size is therefore also known after ERROR_MORE_DATA and after a call
        // without a buffer.
        const std::uint32_t nRoom = *pDataSize;
        *pDataSize = static_cast<std::uint32_t>(aData.size());
        if (!pData) {
            return static_cast<std::int32_t>(ERROR_SUCCESS);
        }
        if (aData.size() > nRoom) {
            return static_cast<std::int32_t>(ERROR_MORE_DATA);
        }
        std::memcpy(pData, aData.data(), aData.size());
        return static_cast<std::int32_t>(ERROR_SUCCESS);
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
