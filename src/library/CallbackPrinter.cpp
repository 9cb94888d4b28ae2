#include "CallbackPrinter.h"

namespace rtq {

void CallbackPrinter::output(std::string_view cText) {
    if (_Printer && _Printer->output) {
        _Printer->output(_Printer->context, cText.data(), cText.size());
    }
}

}  // namespace rtq
