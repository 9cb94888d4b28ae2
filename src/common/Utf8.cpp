/*
 * Checks UTF-8 and converts between it and UTF-16, refusing malformed input instead of replacing
 * it. isValid and toUtf16 both walk the text through decodeOne, so they agree on what is
 * well-formed; fromUtf16 joins surrogate pairs itself and writes the bytes through append. The
 * converters clear the result first and stop at the first fault, so after false it holds the part
 * converted so far.
 */
#include "Utf8.h"

namespace rtq {

namespace {

// The code point of the sequence at nAt, advancing nAt past it; -1 when the
// bytes there are not well-formed UTF-8.
long decodeOne(std::string_view cText, std::size_t& nAt) {
    const auto byteAt = [&](std::size_t n) { return static_cast<unsigned char>(cText[n]); };
    const unsigned char c = byteAt(nAt);
    if (c < 0x80) {
        ++nAt;
        return c;
    }
    std::size_t nMore = 0;
    long nCode = 0;
    long nLeast = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards would pass 0x10FFFF, so none of
    // them counts as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
        nMore = 1, nCode = c & 0x1F, nLeast = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nMore = 2, nCode = c & 0x0F, nLeast = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nMore = 3, nCode = c & 0x07, nLeast = 0x10000;
    } else {
        return -1;
    }
    // The last byte of the sequence is at nAt + nMore and must lie inside the text; nAt stays put
    // on failure.
    if (nAt + nMore >= cText.size()) {
        return -1;
    }
    for (std::size_t i = 1; i <= nMore; ++i) {
        const unsigned char cNext = byteAt(nAt + i);
        if ((cNext & 0xC0) != 0x80) {
            return -1;
        }
        nCode = (nCode << 6) | (cNext & 0x3F);
    }
    // Catches what the lead byte lets through: E0 80 80 decodes to 0, below the 0x800 a three-byte
    // form must reach, and ED A0 80 decodes to the surrogate 0xD800.
    if (nCode < nLeast || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF)) {
        return -1;
    }
    nAt += nMore + 1;
    return nCode;
}

void append(Text& cResult, unsigned long nCode) {
    if (nCode < 0x80) {
        cResult += static_cast<char>(nCode);
    } else if (nCode < 0x800) {
        cResult += static_cast<char>(0xC0 | (nCode >> 6));
        cResult += static_cast<char>(0x80 | (nCode & 0x3F));
    } else if (nCode < 0x10000) {
        cResult += static_cast<char>(0xE0 | (nCode >> 12));
        cResult += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        cResult += static_cast<char>(0x80 | (nCode & 0x3F));
    } else {
        cResult += static_cast<char>(0xF0 | (nCode >> 18));
        cResult += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        cResult += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        cResult += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}

}  // namespace

bool Utf8::isValid(std::string_view cText) {
    std::size_t nAt = 0;
    while (nAt < cText.size()) {
        if (decodeOne(cText, nAt) < 0) {
            return false;
        }
    }
    return true;
}

bool Utf8::fromUtf16(std::u16string_view cUnits, Text& cResult) {
    cResult.clear();
    cResult.reserve(cUnits.size());
    for (std::size_t i = 0; i < cUnits.size(); ++i) {
        unsigned long nCode = cUnits[i];
        if (nCode >= 0xD800 && nCode <= 0xDBFF) {
            if (i + 1 >= cUnits.size() || cUnits[i + 1] < 0xDC00 || cUnits[i + 1] > 0xDFFF) {
                return false;
            }
            // The ++i also consumes the low half. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            nCode = 0x10000 + ((nCode - 0xD800) << 10) + (cUnits[++i] - 0xDC00);
        } else if (nCode >= 0xDC00 && nCode <= 0xDFFF) {
            return false;
        }
        append(cResult, nCode);
    }
    return true;
}

bool Utf8::toUtf16(std::string_view cText, std::u16string& cResult) {
    cResult.clear();
    cResult.reserve(cText.size());
    std::size_t nAt = 0;
    while (nAt < cText.size()) {
        const long nCode = decodeOne(cText, nAt);
        if (nCode < 0) {
            return false;
        }
        if (nCode >= 0x10000) {
            // The reverse split: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D
            // and whose lower ten bits 0x200 give DE00.
            cResult += static_cast<char16_t>(0xD800 + ((nCode - 0x10000) >> 10));
            cResult += static_cast<char16_t>(0xDC00 + ((nCode - 0x10000) & 0x3FF));
        } else {
            cResult += static_cast<char16_t>(nCode);
        }
    }
    return true;
}

}  // namespace rtq
