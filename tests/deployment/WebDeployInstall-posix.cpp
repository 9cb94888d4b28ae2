/*
 * Puts InstallPath into the in-memory registry on construction and removes the whole key on
 * destruction, so the entry lasts as long as the object.
 */
#include "WebDeployInstall.h"

#include "executers/MemoryRegistry.h"

namespace rtq::test {

namespace {
constexpr const char* kKey = "SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3";
}

WebDeployInstall::WebDeployInstall(const std::string& cFolder) {
    MemoryRegistry::instance().setString(Advapi32::HKEY_LOCAL_MACHINE_KEY, kKey, "InstallPath", cFolder);
}

WebDeployInstall::~WebDeployInstall() {
    MemoryRegistry::instance().removeKey(Advapi32::HKEY_LOCAL_MACHINE_KEY, kKey);
}

}  // namespace rtq::test
