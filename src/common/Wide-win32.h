#pragma once

// UTF-8 texts at the wide Windows API (Windows files only).
#include <optional>
#include <string>
#include <string_view>

#include "Text.h"
#include "Utf8.h"

namespace rtq {

// The UTF-16 form of a UTF-8 text, or no value when it is not valid UTF-8.
inline std::optional<std::wstring> widen(std::string_view cText) {
    std::u16string cUnits;
    if (!Utf8::toUtf16(cText, cUnits)) {
        return std::nullopt;
    }
    return std::wstring(cUnits.begin(), cUnits.end());
}

// The UTF-8 form of UTF-16 text, or no value on an unpaired surrogate.
inline MaybeText narrow(std::wstring_view cWide) {
    Text cResult;
    if (!Utf8::fromUtf16(std::u16string(cWide.begin(), cWide.end()), cResult)) {
        return std::nullopt;
    }
    return cResult;
}

}  // namespace rtq
