/*
 * Folds and compares text by ASCII letter case; bytes outside A to Z pass unchanged, so UTF-8
 * sequences stay intact and must match exactly.
 */
#include "AsciiText.h"

namespace rtq {

Text AsciiText::lower(std::string_view cText) {
    Text cResult(cText);
    for (char& c : cResult) {
        c = lower(c);
    }
    return cResult;
}

bool AsciiText::sameIgnoringCase(std::string_view cLeft, std::string_view cRight) {
    if (cLeft.size() != cRight.size()) {
        return false;
    }
    for (std::size_t i = 0; i < cLeft.size(); ++i) {
        if (lower(cLeft[i]) != lower(cRight[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace rtq
