#pragma once

#include <optional>
#include <string>

namespace rtq {

// A byte string. The library's own texts (descriptor values, paths,
// parameter strings, messages) are UTF-8; tool output passes through
// unchanged. Only the host entries and the Windows API see other forms.
using Text = std::string;

// A text that may be absent. Absent is distinct from the empty text.
using MaybeText = std::optional<std::string>;

}  // namespace rtq
