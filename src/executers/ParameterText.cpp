/*
 * Checks and quotes values for a tool's parameter string; canPass has to come first, because the
 * quoting methods handle blanks and trailing backslashes but not a quote inside the value.
 */
#include "ParameterText.h"

namespace rtq {

bool ParameterText::canPass(std::string_view cValue, bool bSingleQuoted) {
    for (char c : cValue) {
        const unsigned char n = static_cast<unsigned char>(c);
        if (n < 0x20 || n == 0x7f || c == '"' || (bSingleQuoted && c == '\'')) {
            return false;
        }
    }
    return true;
}

Text ParameterText::beforeClosingQuote(std::string_view cValue) {
    std::size_t nTrailing = 0;
    while (nTrailing < cValue.size() && cValue[cValue.size() - 1 - nTrailing] == '\\') {
        ++nTrailing;
    }
    Text cResult(cValue);
    cResult.append(nTrailing, '\\');
    return cResult;
}

Text ParameterText::unquoted(std::string_view cValue) {
    if (cValue.find(' ') == std::string_view::npos) {
        return Text(cValue);
    }
    return "\"" + beforeClosingQuote(cValue) + "\"";
}

Text ParameterText::refusal(std::string_view cAttribute) {
    return "Attribute " + Text(cAttribute) + " holds a character that cannot be passed to the tool";
}

}  // namespace rtq
