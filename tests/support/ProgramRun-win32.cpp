/*
 * Runs a program to its end with CreateProcess, its output and error going to two scratch files
 * and its input coming from NUL. The files are read only after the program has ended, so it never
 * waits for a reader. Environment entries pass through this process's own environment, so two runs
 * must not overlap.
 */
#include <windows.h>

#include <optional>
#include <utility>

#include "ProgramRun.h"
#include "runner/WindowsArguments.h"

namespace rtq::test {

namespace {

// GetTempFileName already creates the file to reserve its name, and CREATE_ALWAYS opens it again.
// It disappears when its last handle is closed.
HANDLE scratchFile() {
    char aFolder[MAX_PATH];
    char aFile[MAX_PATH];
    ::GetTempPathA(MAX_PATH, aFolder);
    ::GetTempFileNameA(aFolder, "rtq", 0, aFile);
    // TRUE makes the handle inheritable; without it the child could not write to the file.
    SECURITY_ATTRIBUTES oAttributes{sizeof(oAttributes), nullptr, TRUE};
    return ::CreateFileA(aFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &oAttributes,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The child's inherited handle shares its file position with this one, so reading must first go
// back to the start. Closes the handle, which must not be used afterwards.
std::string takeFile(HANDLE hFile) {
    std::string cText;
    ::SetFilePointer(hFile, 0, nullptr, FILE_BEGIN);
    char aBuffer[65536];
    DWORD n = 0;
    while (::ReadFile(hFile, aBuffer, sizeof(aBuffer), &n, nullptr) && n > 0) {
        cText.append(aBuffer, n);
    }
    ::CloseHandle(hFile);
    return cText;
}

}  // namespace

ProgramRun ProgramRun::of(const std::string& cProgram, const std::vector<std::string>& aArguments,
                          const std::vector<std::string>& aEnvironment) {
    ProgramRun oRun;
    // The child inherits this process's environment: set the entries for
    // the length of the run, then put the earlier values back.
    std::vector<std::pair<std::string, std::optional<std::string>>> aEarlier;
    for (const std::string& cEntry : aEnvironment) {
        const std::size_t nEquals = cEntry.find('=');
        const std::string cName = cEntry.substr(0, nEquals);
        char aValue[32768];
        DWORD n = ::GetEnvironmentVariableA(cName.c_str(), aValue, sizeof(aValue));
        // On success n is the length without the terminating null; a result beyond the buffer
        // would be the size needed, not a value.
        aEarlier.emplace_back(cName, n > 0 && n < sizeof(aValue) ? std::optional<std::string>(std::string(aValue, n))
                                                                 : std::nullopt);
        setVariable(cName, cEntry.substr(nEquals + 1));
    }
    // Windows passes a single string that the child splits again, so each argument is quoted to
    // arrive as one.
    std::string cCommandLine = WindowsArguments::quote(cProgram);
    for (const std::string& cArgument : aArguments) {
        cCommandLine += " " + WindowsArguments::quote(cArgument);
    }
    HANDLE hOut = scratchFile();
    HANDLE hErr = scratchFile();
    SECURITY_ATTRIBUTES oAttributes{sizeof(oAttributes), nullptr, TRUE};
    HANDLE hIn = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &oAttributes, OPEN_EXISTING, 0,
                               nullptr);
    STARTUPINFOA oStartup{};
    oStartup.cb = sizeof(oStartup);
    oStartup.dwFlags = STARTF_USESTDHANDLES;
    oStartup.hStdInput = hIn;
    oStartup.hStdOutput = hOut;
    oStartup.hStdError = hErr;
    PROCESS_INFORMATION oProcess{};
    // With no application name given, Windows takes the program from the command line, where the
    // quotes keep a path with blanks whole. Handle inheritance must be on for the three standard
    // handles to reach the child.
    if (::CreateProcessA(nullptr, cCommandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                         &oStartup, &oProcess)) {
        ::WaitForSingleObject(oProcess.hProcess, INFINITE);
        DWORD nCode = 0;
        ::GetExitCodeProcess(oProcess.hProcess, &nCode);
        oRun.nExitCode = static_cast<int>(nCode);
        ::CloseHandle(oProcess.hThread);
        ::CloseHandle(oProcess.hProcess);
    }
    ::CloseHandle(hIn);
    // A null value removes the variable, for names that had no value before the run.
    for (const auto& [cName, cValue] : aEarlier) {
        ::SetEnvironmentVariableA(cName.c_str(), cValue ? cValue->c_str() : nullptr);
    }
    oRun.cOutput = takeFile(hOut);
    oRun.cError = takeFile(hErr);
    return oRun;
}

void ProgramRun::setVariable(const std::string& cName, const std::string& cValue) {
    ::SetEnvironmentVariableA(cName.c_str(), cValue.c_str());
}

}  // namespace rtq::test
