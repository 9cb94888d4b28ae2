/*
 * Creates the key with its InstallPath value in the machine's own registry and deletes the key
 * again on destruction.
 */
#include <windows.h>

#include "WebDeployInstall.h"

namespace rtq::test {

namespace {
constexpr const char* kKey = "SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3";
}

// In the 32-bit view, the one the library reads.
WebDeployInstall::WebDeployInstall(const std::string& cFolder) {
    HKEY hKey = nullptr;
    // The size given for a REG_SZ value counts the terminating zero, hence the length plus one.
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &hKey,
                          nullptr) == ERROR_SUCCESS) {
        ::RegSetValueExA(hKey, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(cFolder.c_str()),
                         static_cast<DWORD>(cFolder.size() + 1));
        ::RegCloseKey(hKey);
    }
}

// Needs the same view flag as the creation, or a 64-bit process would look for the key elsewhere.
WebDeployInstall::~WebDeployInstall() {
    ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0);
}

}  // namespace rtq::test
