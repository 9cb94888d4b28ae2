// A host for the program search: starts its first argument, a program name,
// through the console runner with its second as the parameter string, and
// writes what the program wrote to its standard output. Exits 0 when the
// run succeeded, 1 when it failed.
#include <cstdio>
#include <string>
#include <string_view>

#include "runner/ConsoleAppExecuter.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: rtq_runner_test_host PROGRAM [PARAMETERS]\n", stderr);
        return 2;
    }
    rtq::ConsoleAppExecuter oExecuter;
    oExecuter.setOnOutput([](std::string_view cOutput) {
        std::fwrite(cOutput.data(), 1, cOutput.size(), stdout);
        std::fflush(stdout);
    });
    return oExecuter.run(argv[1], argc > 2 ? argv[2] : "") ? 0 : 1;
}
