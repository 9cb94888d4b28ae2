#pragma once

#include <cstdint>
#include <string>

namespace ftpdeploy {

// Letter case and numbers in ASCII, whatever the locale.
class AsciiText {
public:
    static std::string lower(std::string cText);
    static std::string upper(std::string cText);
    static bool sameIgnoringCase(const std::string& cLeft, const std::string& cRight);
    // Line ends and the other bytes below a blank, and DEL: FTP commands cannot carry them.
    static bool hasControlCharacter(const std::string& cText);
    // Decimal digits only, at most 19 of them.
    static bool parseNumber(const std::string& cText, std::uint64_t& nValue);
};

}  // namespace ftpdeploy
