#include <windows.h>

#include "TestPlatform.h"

namespace rtq::test {

const TestPlatform& testPlatform() {
    static const TestPlatform oPlatform{ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ';'};
    return oPlatform;
}

}  // namespace rtq::test
