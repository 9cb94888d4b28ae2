/*
 * Converts between code pages and UTF-8 with UTF-16 as the middle step, since the Windows calls
 * translate only to or from wide text. Decoding goes through toWide and then fromWide; encoding
 * widens first and then writes the ANSI bytes. Each Windows conversion is called twice, once to
 * measure and once to fill.
 */
#include <windows.h>

#include "CodePages.h"
#include "Wide-win32.h"

namespace rtq {

namespace {

// Bytes in a code page to UTF-16; false when they are not text in it.
bool toWide(UINT nCodePage, std::string_view cBytes, std::wstring& cWide) {
    cWide.clear();
    // The Windows call fails on a length of 0, so empty text must succeed here or it would count
    // as invalid.
    if (cBytes.empty()) {
        return true;
    }
    const int nIn = static_cast<int>(cBytes.size());
    const int nCount = ::MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, cBytes.data(), nIn, nullptr, 0);
    if (nCount <= 0) {
        return false;
    }
    cWide.resize(static_cast<std::size_t>(nCount));
    return ::MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, cBytes.data(), nIn, cWide.data(), nCount) ==
           nCount;
}

bool fromWide(const std::wstring& cWide, Text& cResult) {
    MaybeText cText = narrow(cWide);
    if (!cText) {
        return false;
    }
    cResult = std::move(*cText);
    return true;
}

CodePages::Result toUtf8(unsigned nWindows, const char* /*cName*/, std::string_view cBytes, Text& cResult) {
    // Checked first, because a failed conversion alone would not tell an unknown code page from
    // bytes that are invalid in it.
    if (!::IsValidCodePage(nWindows)) {
        return CodePages::Result::Unknown;
    }
    std::wstring cWide;
    return toWide(nWindows, cBytes, cWide) && fromWide(cWide, cResult) ? CodePages::Result::Done
                                                                       : CodePages::Result::Invalid;
}

bool ansiToUtf8(std::string_view cBytes, Text& cResult) {
    std::wstring cWide;
    return toWide(CP_ACP, cBytes, cWide) && fromWide(cWide, cResult);
}

bool utf8ToAnsi(std::string_view cText, bool bReplace, Text& cResult) {
    cResult.clear();
    std::optional<std::wstring> cWide = widen(cText);
    if (!cWide) {
        return false;
    }
    if (cWide->empty()) {
        return true;
    }
    // The real number rather than CP_ACP, so that it can be compared with CP_UTF8.
    const UINT nAnsi = ::GetACP();
    // UTF-8 as the ANSI code page ("Beta: Use Unicode UTF-8"): everything fits,
    // and these flags are not allowed there.
    const bool bUtf8 = nAnsi == CP_UTF8;
    // Without this flag a character could silently become a lookalike and bUsedDefault would stay
    // FALSE.
    const DWORD nFlags = bUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int nIn = static_cast<int>(cWide->size());
    BOOL bUsedDefault = FALSE;
    const int nCount = ::WideCharToMultiByte(nAnsi, nFlags, cWide->data(), nIn, nullptr, 0, nullptr,
                                             bUtf8 ? nullptr : &bUsedDefault);
    if (nCount <= 0) {
        return false;
    }
    cResult.resize(static_cast<std::size_t>(nCount));
    bUsedDefault = FALSE;
    if (::WideCharToMultiByte(nAnsi, nFlags, cWide->data(), nIn, cResult.data(), nCount, nullptr,
                              bUtf8 ? nullptr : &bUsedDefault) != nCount) {
        cResult.clear();
        return false;
    }
    // A default character was written, so the text did not fit: on windows-1252 the euro sign
    // passes as byte 80, while a Chinese character ends here unless bReplace is set.
    if (bUsedDefault && !bReplace) {
        cResult.clear();
        return false;
    }
    return true;
}

const CodePages g_oWin32CodePages = {toUtf8, ansiToUtf8, utf8ToAnsi, ERROR_NO_UNICODE_TRANSLATION};

}  // namespace

const CodePages& platformCodePages() {
    return g_oWin32CodePages;
}

}  // namespace rtq
