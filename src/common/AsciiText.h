#pragma once

#include <string_view>

#include "Text.h"

namespace rtq {

// Letter case in ASCII alone, whatever the locale: names and keys of the
// descriptors and the registry are compared this way.
class AsciiText {
public:
    static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
    static Text lower(std::string_view cText);
    static bool sameIgnoringCase(std::string_view cLeft, std::string_view cRight);
};

}  // namespace rtq
