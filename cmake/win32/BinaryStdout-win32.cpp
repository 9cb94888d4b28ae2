#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

// Set before main: GoogleTest's output (the case list CTest parses among it)
// must end its lines with LF alone.
const bool g_bBinaryStdout = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

}  // namespace
