#pragma once

#include <string_view>

#include "BindingTable.h"
#include "Text.h"

namespace rtq {

// The platform's converters between code pages and UTF-8. One table per
// platform (CodePages-posix.cpp with iconv, CodePages-win32.cpp with
// MultiByteToWideChar and WideCharToMultiByte); tests may install their own.
struct CodePages {
    enum class Result { Done, Unknown, Invalid };

    // Decodes cBytes in a code page to UTF-8: nWindows is its Windows number,
    // cName the C library's name for it. Unknown when the converter does not
    // know it, Invalid when the bytes are not text in it.
    Result (*toUtf8)(unsigned nWindows, const char* cName, std::string_view cBytes, Text& cResult);
    // A text of the host in its ANSI code page to UTF-8; false when the bytes
    // are not text in it. Outside Windows hosts' texts are already the
    // library's and pass unchanged.
    bool (*ansiToUtf8)(std::string_view cBytes, Text& cResult);
    // A UTF-8 text to the ANSI code page, never by best fit: false when a
    // character has no place there, unless bReplace lets it become '?'.
    bool (*utf8ToAnsi)(std::string_view cText, bool bReplace, Text& cResult);
    // The error code of a file name that cannot be put into the form the
    // system takes.
    int nNotTranslatable;
};

// The platform's own table.
const CodePages& platformCodePages();

// The table in use: the platform's, unless a test has installed its own.
inline const CodePages& codePages() {
    return BindingTable<CodePages>::current(platformCodePages());
}

using ScopedCodePages = BindingTable<CodePages>::Scoped;

}  // namespace rtq
