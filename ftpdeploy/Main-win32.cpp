#include <windows.h>

#include <corecrt_startup.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "PasswordArgument.h"
#include "StopSignal.h"
#include "Tool.h"
#include "runner/WindowsArguments.h"

namespace {

// Every copy of the command line this process holds: the system's two and
// those the C runtime made at start.
void forgetPassword() {
    ftpdeploy::PasswordArgument::forgetInCommandLine(GetCommandLineA());
    ftpdeploy::PasswordArgument::forgetInCommandLine(GetCommandLineW());
    ftpdeploy::PasswordArgument::forgetInCommandLine(_acmdln);
    ftpdeploy::PasswordArgument::forgetInCommandLine(_wcmdln);
    if (char** aArguments = __argv) {
        for (int nArgument = 1; nArgument < __argc; ++nArgument) {
            ftpdeploy::PasswordArgument::forget(aArguments[nArgument]);
        }
    }
    if (wchar_t** aArguments = __wargv) {
        for (int nArgument = 1; nArgument < __argc; ++nArgument) {
            ftpdeploy::PasswordArgument::forget(aArguments[nArgument]);
        }
    }
}

}  // namespace

// The command line split by the same rules the runner quotes by.
int main() {
    std::vector<std::string> aArguments = rtq::WindowsArguments::splitCommandLine(GetCommandLineA());
    if (!aArguments.empty()) {
        aArguments.erase(aArguments.begin());
    }
    forgetPassword();
    // Ctrl-C, Ctrl-Break and closing the console stop the transfers and end
    // the run through its normal path.
    ftpdeploy::StopSignal::install();
    return ftpdeploy::Tool::run(aArguments);
}
