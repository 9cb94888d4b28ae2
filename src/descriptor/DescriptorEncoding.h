#pragma once

#include "common/Text.h"

namespace rtq {

// The character encoding of a descriptor file, as XML has it: a byte order
// mark first (UTF-8, UTF-16 LE or BE), which wins over a declaration; then
// the declaration's encoding (UTF-8, UTF-16, ISO-8859-1 read as
// windows-1252, the windows-125x and other code pages through the
// platform's converter); without one UTF-8 when the bytes are valid UTF-8,
// else the host's ANSI code page (outside Windows the bytes as they are).
class DescriptorEncoding {
public:
    // The file's text in UTF-8 (taken over; moved through when it is UTF-8
    // already). Throws XmlError naming the encoding when it is not known or
    // the bytes are not text in it.
    static Text toUtf8(Text cBytes);
};

}  // namespace rtq
