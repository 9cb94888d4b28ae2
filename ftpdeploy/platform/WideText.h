#pragma once

#include <string>

namespace ftpdeploy {

// Windows only: the tool's texts are UTF-8, the Windows API's are UTF-16.
class WideText {
public:
    static std::wstring fromUtf8(const std::string& cText);
    // False for UTF-16 that is no text (an unpaired surrogate).
    static bool toUtf8(const std::wstring& cText, std::string& cUtf8);
    // The text in the ANSI code page, as the "A" functions and the C
    // runtime's narrow file names take it: false when a character does not
    // fit, rather than a best-fit letter or a '?' naming another file.
    static bool toAnsi(const std::wstring& cText, std::string& cAnsi);
};

}  // namespace ftpdeploy
