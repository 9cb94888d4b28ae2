// The entry of the DLLs on which the table check is checked: __stdcall like
// the library's, and using the C++ runtime, so that a runtime not linked
// statically shows up among the imports.
#include <mutex>
#include <string>

namespace {
std::mutex g_oLock;
std::string g_cName;
}  // namespace

extern "C" __declspec(dllexport) const char* __stdcall DEPLOYPROVIDER() {
    std::lock_guard<std::mutex> oGuard(g_oLock);
    if (g_cName.empty()) {
        g_cName = "DeployProvider";
    }
    return g_cName.c_str();
}
