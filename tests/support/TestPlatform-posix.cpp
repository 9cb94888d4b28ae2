#include <cerrno>

#include "TestPlatform.h"

namespace rtq::test {

const TestPlatform& testPlatform() {
    static const TestPlatform oPlatform{
        ENOENT, ENOENT, EISDIR, ':',
        "Web Deploy is not available on this system (no registry key "
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3, error 2)"};
    return oPlatform;
}

}  // namespace rtq::test
