#pragma once

#include <string_view>

#include "Text.h"

namespace rtq {

// The host's output sink. It only has to accept one text per call.
class Printer {
public:
    virtual ~Printer() = default;
    virtual void output(std::string_view cText) = 0;
};

// Every message of the system is one call: the text followed by CR LF.
inline void printLine(Printer& oPrinter, std::string_view cText) {
    Text cLine;
    cLine.reserve(cText.size() + 2);
    cLine.append(cText);
    cLine.append("\r\n");
    oPrinter.output(cLine);
}

}  // namespace rtq
