// A child for the Windows smoke test: writes a known pattern of the given
// size to its standard output, one line to its standard error, and exits
// with the given status.
// Usage: rtq_win32_smoke_child <stdout bytes> <exit status>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

bool writeAll(HANDLE hOut, const char* pData, DWORD nCount) {
    while (nCount > 0) {
        DWORD nPut = 0;
        if (!::WriteFile(hOut, pData, nCount, &nPut, nullptr) || nPut == 0) {
            return false;
        }
        pData += nPut;
        nCount -= nPut;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 100;
    }
    const long nBytes = std::strtol(argv[1], nullptr, 10);
    const int nStatus = static_cast<int>(std::strtol(argv[2], nullptr, 10));

    std::string cPattern;
    for (long n = 0; n < nBytes; ++n) {
        cPattern += static_cast<char>('a' + n % 26);
    }
    // Several writes, so that the reader gets the output in more than one piece.
    HANDLE hOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
    for (std::size_t nAt = 0; nAt < cPattern.size(); nAt += 700) {
        const std::size_t nPiece = cPattern.size() - nAt < 700 ? cPattern.size() - nAt : 700;
        if (!writeAll(hOut, cPattern.data() + nAt, static_cast<DWORD>(nPiece))) {
            return 101;
        }
        ::Sleep(1);
    }
    static const char kErrorLine[] = "child stderr\r\n";
    if (!writeAll(::GetStdHandle(STD_ERROR_HANDLE), kErrorLine, sizeof kErrorLine - 1)) {
        return 102;
    }
    return nStatus;
}
