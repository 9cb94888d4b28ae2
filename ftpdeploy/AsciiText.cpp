/*
 * Folds case, compares, checks and parses text one byte at a time by ASCII ranges, so bytes above
 * 0x7f keep their value when the case changes.
 */
#include "AsciiText.h"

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

bool AsciiText::sameIgnoringCase(const std::string& cLeft, const std::string& cRight) {
    return lower(cLeft) == lower(cRight);
}

bool AsciiText::hasControlCharacter(const std::string& cText) {
    for (char cChar : cText) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        unsigned char nChar = static_cast<unsigned char>(cChar);
        if (nChar < 0x20 || nChar == 0x7f) {
            return true;
        }
    }
    return false;
}

bool AsciiText::parseNumber(const std::string& cText, std::uint64_t& nValue) {
    // Nineteen nines are still below 2^64, so the sum cannot overflow. On failure nValue keeps its
    // old value.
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
    nValue = nResult;
    return true;
}

}  // namespace ftpdeploy
