#pragma once

#include <string>
#include <string_view>

#include "Text.h"

namespace rtq {

// UTF-8, the form of every text inside the library, and UTF-16, the form of
// the Windows API and of descriptors saved as "Unicode".
class Utf8 {
public:
    // True when cText is well-formed UTF-8 (no overlong forms, no surrogates).
    static bool isValid(std::string_view cText);

    // UTF-16 code units to UTF-8; false on an unpaired surrogate.
    static bool fromUtf16(std::u16string_view cUnits, Text& cResult);

    // UTF-8 to UTF-16 code units; false when cText is not valid UTF-8.
    static bool toUtf16(std::string_view cText, std::u16string& cResult);
};

}  // namespace rtq
