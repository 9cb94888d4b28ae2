#include <windows.h>

#include <string>
#include <vector>

#include "Tool.h"
#include "runner/WindowsArguments.h"

// The command line split by the same rules the runner quotes by.
int main() {
    std::vector<std::string> aArguments = rtq::WindowsArguments::splitCommandLine(GetCommandLineA());
    if (!aArguments.empty()) {
        aArguments.erase(aArguments.begin());
    }
    return ftpdeploy::Tool::run(aArguments);
}
