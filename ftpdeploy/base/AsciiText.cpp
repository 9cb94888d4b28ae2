/*
 * Handles text byte by byte with fixed ASCII ranges, so results do not depend on the locale.
 * Changing and comparing case leaves bytes above 0x7F alone, escaping makes control characters
 * visible for output, and number parsing accepts plain digits only. The functions share no state
 * and can be called from any thread.
 */
#include "base/AsciiText.h"

namespace ftpdeploy {

std::string AsciiText::lower(std::string cText) {
    for (char& cChar : cText) {
        if (cChar >= 'A' && cChar <= 'Z') {
            cChar = static_cast<char>(cChar - 'A' + 'a');
        }
    }
    return cText;
}

std::string AsciiText::upper(std::string cText) {
    for (char& cChar : cText) {
        if (cChar >= 'a' && cChar <= 'z') {
            cChar = static_cast<char>(cChar - 'a' + 'A');
        }
    }
    return cText;
}

// Only A to Z are folded: "Ä" and "ä" in UTF-8 still differ.
bool AsciiText::sameIgnoringCase(const std::string& cLeft, const std::string& cRight) {
    return lower(cLeft) == lower(cRight);
}

bool AsciiText::hasControlCharacter(std::string_view cText) {
    for (char cChar : cText) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and count as
        // control characters.
        unsigned char nChar = static_cast<unsigned char>(cChar);
        if (nChar < 0x20 || nChar == 0x7f) {
            return true;
        }
    }
    return false;
}

std::string AsciiText::escaped(const std::string& cText, bool bQuoted) {
    static const char* const cHex = "0123456789ABCDEF";
    std::string cResult;
    for (std::size_t nAt = 0; nAt < cText.size(); ++nAt) {
        unsigned char nByte = static_cast<unsigned char>(cText[nAt]);
        // At the end of the text the 0 lies outside 0x80 to 0x9F, so a final 0xC2 is copied as it
        // is.
        unsigned char nNext = nAt + 1 < cText.size() ? static_cast<unsigned char>(cText[nAt + 1]) : 0;
        if (nByte == '\n') {
            cResult += "\\n";
        } else if (nByte == '\r') {
            cResult += "\\r";
        } else if (nByte == '\t') {
            // Inside quotes a bare quote would seem to end the text, and a bare backslash to start
            // an escape.
            cResult += "\\t";
        } else if (bQuoted && (nByte == '"' || nByte == '\\')) {
            cResult += '\\';
            cResult += static_cast<char>(nByte);
        } else if (nByte < 0x20 || nByte == 0x7F) {
            // The high half of the byte comes first: 0x1B gives "\x1B".
            cResult += "\\x";
            cResult += cHex[nByte >> 4];
            cResult += cHex[nByte & 0x0F];
        } else if (nByte == 0xC2 && nNext >= 0x80 && nNext <= 0x9F) {
            // A C1 control in UTF-8: some terminals take U+009B for ESC [.
            cResult += "\\u00";
            cResult += cHex[nNext >> 4];
            cResult += cHex[nNext & 0x0F];
            ++nAt;
        } else {
            cResult += static_cast<char>(nByte);
        }
    }
    return cResult;
}

bool AsciiText::parseNumber(std::string_view cText, std::uint64_t& nValue) {
    // Nineteen digits always fit into 64 bits, twenty may not, so the length check replaces an
    // overflow test in the loop. Leading zeros count towards the length.
    if (cText.empty() || cText.size() > 19) {
        return false;
    }
    std::uint64_t nResult = 0;
    for (char cChar : cText) {
        if (cChar < '0' || cChar > '9') {
            return false;
        }
        nResult = nResult * 10 + static_cast<std::uint64_t>(cChar - '0');
    }
    // Written only on success; after a failure the caller's value is unchanged.
    nValue = nResult;
    return true;
}

}  // namespace ftpdeploy
