#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/Printer.h"

namespace rtq::test {

// A printer that keeps every call, so tests can check the exact texts.
class RecordingPrinter : public Printer {
public:
    void output(std::string_view cText) override { aCalls.emplace_back(cText); }

    std::string all() const {
        std::string cAll;
        for (const std::string& cCall : aCalls) {
            cAll += cCall;
        }
        return cAll;
    }

    std::vector<std::string> aCalls;
};

}  // namespace rtq::test
