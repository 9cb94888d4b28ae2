#pragma once

// How an oracle of a fuzz target says that an input broke a rule: a line on
// stderr and an abort, which libFuzzer keeps as a crash with its input.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rtq::fuzz {

[[noreturn]] inline void fail(const std::string& cWhat) {
    std::fprintf(stderr, "oracle: %s\n", cWhat.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void expect(bool bHolds, const std::string& cWhat) {
    if (!bHolds) {
        fail(cWhat);
    }
}

}  // namespace rtq::fuzz
