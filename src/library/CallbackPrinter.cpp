/*
 * Hands text to the host's callback as pointer and length, so no terminating NUL is needed;
 * message sends the line unconverted when conversion to ANSI fails.
 */
#include "CallbackPrinter.h"

#include "common/CodePages.h"

namespace rtq {

void CallbackPrinter::output(std::string_view cText) {
    if (_Printer && _Printer->output) {
        _Printer->output(_Printer->context, cText.data(), cText.size());
    }
}

}  // namespace rtq

namespace rtq {

void CallbackPrinter::message(std::string_view cLine) {
    Text cAnsi;
    if (_Ansi && codePages().utf8ToAnsi(cLine, true, cAnsi)) {
        output(cAnsi);
    } else {
        output(cLine);
    }
}

}  // namespace rtq
