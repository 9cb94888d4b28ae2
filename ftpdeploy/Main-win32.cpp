#include <windows.h>

#include <corecrt_startup.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/Program.h"
#include "cli/ExitCode.h"
#include "cli/PasswordArgument.h"
#include "platform/StopSignal.h"
#include "platform/WideText.h"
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

// The wide command line as UTF-8, split by the same rules the runner quotes
// by: no byte of a character in UTF-8 is a quote or a backslash.
int main() {
    std::wstring cWideLine = GetCommandLineW();
    std::string cLine;
    const bool bText = ftpdeploy::WideText::toUtf8(cWideLine, cLine);
    std::vector<std::string> aArguments = rtq::WindowsArguments::splitCommandLine(cLine);
    ftpdeploy::PasswordArgument::forgetInCommandLine(cWideLine.data());
    ftpdeploy::PasswordArgument::forgetInCommandLine(cLine.data());
    forgetPassword();
    if (!bText) {
        std::fputs("ftpdeploy: the command line holds UTF-16 that is no text (an unpaired surrogate)\n",
                   stderr);
        return ftpdeploy::UsageError;
    }
    if (!aArguments.empty()) {
        aArguments.erase(aArguments.begin());
    }
    // Ctrl-C, Ctrl-Break and closing the console stop the transfers and end
    // the run through its normal path.
    ftpdeploy::StopSignal::install();
    return ftpdeploy::Program::run(aArguments);
}
