/*
 * Leaves the comparison to AsciiText, so "É" and "é" stay different names.
 */
#include "platform/FileNameCase.h"

#include "base/AsciiText.h"

namespace ftpdeploy {

bool FileNameCase::same(const std::string& cLeft, const std::string& cRight) {
    return AsciiText::sameIgnoringCase(cLeft, cRight);
}

}  // namespace ftpdeploy
