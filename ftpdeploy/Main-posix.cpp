#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/Program.h"
#include "cli/PasswordArgument.h"
#include "platform/StopSignal.h"

// The runner hands the arguments over already split.
int main(int argc, char** argv) {
    // The password lives in this process: no core file of it, and no other
    // user may attach to it or read its memory.
    struct rlimit oNoCore {};
    setrlimit(RLIMIT_CORE, &oNoCore);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A reader that went away must not kill the run halfway through a file.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM stop the transfers and end the run through its normal path.
    ftpdeploy::StopSignal::install();
    std::vector<std::string> aArguments(argv + 1, argv + argc);
    for (int nArgument = 1; nArgument < argc; ++nArgument) {
        ftpdeploy::PasswordArgument::forget(argv[nArgument]);
    }
    return ftpdeploy::Program::run(aArguments);
}
