/*
 * Gives the Windows values. The code page in force is asked for at each call of ansiCodePage,
 * while the expected one is fixed.
 */
#include <windows.h>

#include "TestPlatform.h"

namespace rtq::test {

const TestPlatform& testPlatform() {
    static const TestPlatform oPlatform{
        ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ';',
        "Web Deploy is not installed: no registry key "
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3 (error 2)",
        "M\xFCller \x80", "??", false, [] { return static_cast<unsigned>(::GetACP()); }, 1252};
    return oPlatform;
}

}  // namespace rtq::test
