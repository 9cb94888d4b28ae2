#pragma once

#include <string_view>

#include "Text.h"

namespace rtq {

// The host's output sink. It only has to accept one text per call.
class Printer {
public:
    virtual ~Printer() = default;
    // A tool's output, relayed byte for byte.
    virtual void output(std::string_view cText) = 0;
    // One of the library's own message lines (UTF-8), which a printer may
    // put into the host's encoding.
    virtual void message(std::string_view cLine) { output(cLine); }
};

// Every message of the system is one call: the text followed by CR LF.
inline void printLine(Printer& oPrinter, std::string_view cText) {
    Text cLine;
    cLine.reserve(cText.size() + 2);
    cLine.append(cText);
    cLine.append("\r\n");
    oPrinter.message(cLine);
}

}  // namespace rtq
