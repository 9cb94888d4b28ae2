#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ftpdeploy {

// Letter case and numbers in ASCII, whatever the locale.
class AsciiText {
public:
    static std::string lower(std::string cText);
    static std::string upper(std::string cText);
    static bool sameIgnoringCase(const std::string& cLeft, const std::string& cRight);
    // Line ends and the other bytes below a blank, and DEL: FTP commands cannot carry them.
    static bool hasControlCharacter(std::string_view cText);
    // cText as one line of a terminal can show it: line ends, the other bytes
    // below a blank, DEL and the C1 controls (U+0080 to U+009F) as C escapes
    // ("\n", "\x1B"), so no text of a server can move the cursor, ring or
    // fake a line. With bQuoted, '"' and '\\' too, for a text shown in quotes.
    static std::string escaped(const std::string& cText, bool bQuoted);
    // Decimal digits only, at most 19 of them.
    static bool parseNumber(std::string_view cText, std::uint64_t& nValue);
};

}  // namespace ftpdeploy
