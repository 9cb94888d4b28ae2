/*
 * Gives the Windows codes, which tell a missing file from a missing folder.
 */
#include <windows.h>

#include "ErrorCodes.h"

namespace rtq::test {

const ErrorCodes& errorCodes() {
    static const ErrorCodes oCodes{ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED};
    return oCodes;
}

}  // namespace rtq::test
