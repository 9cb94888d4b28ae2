/*
 * Gives the POSIX codes; a missing file and folder share ENOENT.
 */
#include <cerrno>

#include "ErrorCodes.h"

namespace rtq::test {

const ErrorCodes& errorCodes() {
    static const ErrorCodes oCodes{ENOENT, ENOENT, EISDIR};
    return oCodes;
}

}  // namespace rtq::test
