#include <cerrno>

#include "TestPlatform.h"

namespace rtq::test {

const TestPlatform& testPlatform() {
    static const TestPlatform oPlatform{ENOENT, ENOENT, EISDIR, ':'};
    return oPlatform;
}

}  // namespace rtq::test
