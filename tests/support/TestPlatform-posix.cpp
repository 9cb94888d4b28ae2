/*
 * Gives the POSIX values. The ANSI texts are plain UTF-8, and both code page values are 0, so
 * comparing them holds here.
 */
#include <cerrno>

#include "TestPlatform.h"

namespace rtq::test {

const TestPlatform& testPlatform() {
    static const TestPlatform oPlatform{
        ENOENT, ENOENT, EISDIR, ':',
        "Web Deploy is not available on this system (no registry key "
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3, error 2)",
        "M\xC3\xBCller \xE2\x82\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", true, [] { return 0u; }, 0};
    return oPlatform;
}

}  // namespace rtq::test
