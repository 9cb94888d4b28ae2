/*
 * Decodes code pages to UTF-8 through iconv, passes host texts byte for byte in both directions,
 * and offers these functions as the platform's table.
 */
#include <errno.h>
#include <iconv.h>

#include "CodePages.h"

namespace rtq {

namespace {

CodePages::Result toUtf8(unsigned /*nWindows*/, const char* cName, std::string_view cBytes, Text& cResult) {
    iconv_t oConverter = ::iconv_open("UTF-8", cName);
    if (oConverter == reinterpret_cast<iconv_t>(-1)) {
        return CodePages::Result::Unknown;
    }
    // Every character of a code page known here takes at most 4 bytes in
    // UTF-8 per byte it had.
    cResult.assign(cBytes.size() * 4 + 4, '\0');
    // iconv wants a non-const input pointer; it advances both pointers and lowers both counts as
    // it converts.
    char* pIn = const_cast<char*>(cBytes.data());
    std::size_t nIn = cBytes.size();
    char* pOut = cResult.data();
    std::size_t nOut = cResult.size();
    const std::size_t nDone = ::iconv(oConverter, &pIn, &nIn, &pOut, &nOut);
    ::iconv_close(oConverter);
    if (nDone == static_cast<std::size_t>(-1) || nIn != 0) {
        cResult.clear();
        return CodePages::Result::Invalid;
    }
    // nOut is now the unused room: the single byte E9 in ISO-8859-1 gets a buffer of 8, leaves 6
    // and yields 2 bytes.
    cResult.resize(cResult.size() - nOut);
    return CodePages::Result::Done;
}

bool unchanged(std::string_view cBytes, Text& cResult) {
    cResult.assign(cBytes);
    return true;
}

bool unchangedOut(std::string_view cText, bool /*bReplace*/, Text& cResult) {
    return unchanged(cText, cResult);
}

const CodePages g_oPosixCodePages = {toUtf8, unchanged, unchangedOut, EILSEQ};

}  // namespace

const CodePages& platformCodePages() {
    return g_oPosixCodePages;
}

}  // namespace rtq
