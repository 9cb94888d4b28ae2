/*
 * Converts between UTF-8, UTF-16 and the ANSI code page, with one call to measure and a second to
 * fill a string of that length. Lengths are passed explicitly, so no terminating null ends up in
 * the results.
 */
#include "platform/WideText.h"

#include <windows.h>

namespace ftpdeploy {

std::wstring WideText::fromUtf8(const std::string& cText) {
    // The API fails on a length of 0, so empty text is answered before it is called.
    if (cText.empty()) {
        return std::wstring();
    }
    const int nBytes = static_cast<int>(cText.size());
    // Without flags, bytes that are not UTF-8 become U+FFFD instead of failing the call.
    int nLength = MultiByteToWideChar(CP_UTF8, 0, cText.data(), nBytes, nullptr, 0);
    std::wstring cWide(static_cast<std::size_t>(nLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, cText.data(), nBytes, cWide.data(), nLength);
    return cWide;
}

bool WideText::toUtf8(const std::wstring& cText, std::string& cUtf8) {
    cUtf8.clear();
    if (cText.empty()) {
        return true;
    }
    const int nChars = static_cast<int>(cText.size());
    int nLength = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, cText.data(), nChars,
                                      nullptr, 0, nullptr, nullptr);
    if (nLength <= 0) {
        return false;
    }
    cUtf8.assign(static_cast<std::size_t>(nLength), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, cText.data(), nChars, cUtf8.data(),
                        nLength, nullptr, nullptr);
    return true;
}

bool WideText::toAnsi(const std::wstring& cText, std::string& cAnsi) {
    // For UTF-8 the API refuses the flag and the default-character argument used below, so this
    // case must go another way.
    if (GetACP() == CP_UTF8) {
        return toUtf8(cText, cAnsi);
    }
    cAnsi.clear();
    if (cText.empty()) {
        return true;
    }
    const int nChars = static_cast<int>(cText.size());
    BOOL bDefaultUsed = FALSE;
    // A character without an exact match becomes the default one and sets bDefaultUsed, so the
    // text is refused while cAnsi is still empty.
    int nLength = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, cText.data(), nChars, nullptr,
                                      0, nullptr, &bDefaultUsed);
    if (nLength <= 0 || bDefaultUsed) {
        return false;
    }
    cAnsi.assign(static_cast<std::size_t>(nLength), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, cText.data(), nChars, cAnsi.data(), nLength,
                        nullptr, &bDefaultUsed);
    // Some code pages map a character without saying so: only a way back to
    // the same text names the same file.
    int nBack = MultiByteToWideChar(CP_ACP, 0, cAnsi.data(), nLength, nullptr, 0);
    std::wstring cBack(static_cast<std::size_t>(nBack), L'\0');
    MultiByteToWideChar(CP_ACP, 0, cAnsi.data(), nLength, cBack.data(), nBack);
    return !bDefaultUsed && cBack == cText;
}

}  // namespace ftpdeploy
