#pragma once

#include <optional>
#include <string>

namespace rtq {

// A byte string: descriptor contents, paths, parameter strings and tool
// output pass through unchanged, with no code-page conversion.
using Text = std::string;

// A text that may be absent. Absent is distinct from the empty text.
using MaybeText = std::optional<std::string>;

}  // namespace rtq
