#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "HandleCount-win32.h"
#include "TestChild.h"
#include "common/Wide-win32.h"
#include "runner/WindowsArguments.h"

namespace testchild {

void useBinaryOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// The wide command line in UTF-8, as a tool that reads it sees its
// arguments, whatever the ANSI code page.
std::string wideCommandLine() {
    return rtq::narrow(::GetCommandLineW()).value_or("(not UTF-16)");
}

// msvcrt splits argv by rules older than the ones the runner quotes for.
std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> aArguments = rtq::WindowsArguments::splitCommandLine(wideCommandLine());
    if (!aArguments.empty()) {
        aArguments.erase(aArguments.begin());
    }
    return aArguments;
}

std::string rawCommandLine() {
    return wideCommandLine();
}

// Wine's console host, started for the console, holds copies of the
// standard handles while the console lives: leave it too.
void closeOutput() {
    std::fclose(stdout);
    std::fclose(stderr);
    ::FreeConsole();
}

std::size_t openHandleCount() {
    return rtq::test::countOpenHandles();
}

bool startGrandchild(const std::string& cSelf, const std::vector<std::string>& aArguments) {
    std::string cCommandLine = "\"" + cSelf + "\"";
    for (const std::string& cArgument : aArguments) {
        cCommandLine += " " + rtq::WindowsArguments::quote(cArgument);
    }
    STARTUPINFOA oStartup{};
    oStartup.cb = sizeof(oStartup);
    oStartup.dwFlags = STARTF_USESTDHANDLES;
    oStartup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    oStartup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    oStartup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION oProcess{};
    if (!::CreateProcessA(nullptr, cCommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &oStartup, &oProcess)) {
        return false;
    }
    ::CloseHandle(oProcess.hThread);
    ::CloseHandle(oProcess.hProcess);
    return true;
}

// Windows has no numbered descriptors to list; the standard handles are
// described instead.
std::string describeDescriptors() {
    std::string cText;
    const DWORD aKinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        if (!cText.empty()) {
            cText += ' ';
        }
        DWORD nType = ::GetFileType(::GetStdHandle(aKinds[i]));
        cText += std::to_string(i) + (nType == FILE_TYPE_PIPE ? ":p" : ":o");
    }
    return cText;
}

}  // namespace testchild
