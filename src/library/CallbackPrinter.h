#pragma once

#include "common/Printer.h"
#include "rtq/deployment_provider.h"

namespace rtq {

// The host's C printer as the library's printer. Without one, output is
// discarded.
class CallbackPrinter : public Printer {
public:
    explicit CallbackPrinter(const rtq_printer* pPrinter) : _Printer(pPrinter) {}
    void output(std::string_view cText) override;

private:
    const rtq_printer* _Printer;
};

}  // namespace rtq
