#pragma once

#include <string_view>

#include "common/Text.h"

namespace rtq {

// How a descriptor value is written into a tool's parameter string so that
// a tool splitting it by the standard Windows rules gets the value back as
// it stands, and can never see options the value smuggles in.
class ParameterText {
public:
    // False for a value that no quoting can carry: a double quote, a control
    // character, or (inside single quotes) a single quote.
    static bool canPass(std::string_view cValue, bool bSingleQuoted = false);

    // The value for the end of a double-quoted piece: backslashes right
    // before the closing quote are doubled, or they would escape it.
    static Text beforeClosingQuote(std::string_view cValue);

    // The value for an unquoted piece: as it stands, or in double quotes
    // when it holds a blank, which would otherwise split it in two.
    static Text unquoted(std::string_view cValue);

    // "Attribute <name> holds a character that cannot be passed to the tool"
    static Text refusal(std::string_view cAttribute);
};

}  // namespace rtq
