#pragma once

#include "common/Printer.h"
#include "rtq/deployment_provider.h"

namespace rtq {

// The host's C printer as the library's printer. Without one, output is
// discarded. A tool's output passes byte for byte; the library's messages
// go in the host entry's encoding: for an ANSI entry in the ANSI code page,
// where a character it cannot hold shows as '?'.
class CallbackPrinter : public Printer {
public:
    explicit CallbackPrinter(const rtq_printer* pPrinter, bool bAnsi = true) : _Printer(pPrinter), _Ansi(bAnsi) {}
    void output(std::string_view cText) override;
    void message(std::string_view cLine) override;

private:
    const rtq_printer* _Printer;
    bool _Ansi;
};

}  // namespace rtq
