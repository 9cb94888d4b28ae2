#include "platform/FileNameCase.h"

#include <windows.h>

#include "platform/WideText.h"

namespace ftpdeploy {

// NTFS compares names by the upper case of each UTF-16 unit, as this does.
bool FileNameCase::same(const std::string& cLeft, const std::string& cRight) {
    std::wstring cWideLeft = WideText::fromUtf8(cLeft);
    std::wstring cWideRight = WideText::fromUtf8(cRight);
    return CompareStringOrdinal(cWideLeft.data(), static_cast<int>(cWideLeft.size()),
                                cWideRight.data(), static_cast<int>(cWideRight.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace ftpdeploy
