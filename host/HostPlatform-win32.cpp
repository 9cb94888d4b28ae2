/*
 * Supplies the host's platform table from Win32 calls, turning text between the host's UTF-8 and
 * the system's UTF-16 where the two meet. The interrupt handler is kept in a global, because the
 * system calls consoleEvent with nothing but the event number.
 */
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>

#include "HostPlatform.h"

namespace {

// An empty text returns early, as WideCharToMultiByte treats a length of 0 as an error. Otherwise
// the first call counts the bytes and the second fills them in.
std::string toUtf8(const wchar_t* cWide, int nLength) {
    if (nLength == 0) {
        return {};
    }
    const int nCount = ::WideCharToMultiByte(CP_UTF8, 0, cWide, nLength, nullptr, 0, nullptr, nullptr);
    std::string cText(nCount > 0 ? static_cast<std::size_t>(nCount) : 0, '\0');
    if (nCount > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, cWide, nLength, cText.data(), nCount, nullptr, nullptr);
    }
    return cText;
}

// An empty text gives a count of 0 and so an empty result.
std::wstring toWide(const std::string& cText) {
    const int nLength = static_cast<int>(cText.size());
    const int nCount = ::MultiByteToWideChar(CP_UTF8, 0, cText.data(), nLength, nullptr, 0);
    std::wstring cWide(nCount > 0 ? static_cast<std::size_t>(nCount) : 0, L'\0');
    if (nCount > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, cText.data(), nLength, cWide.data(), nCount);
    }
    return cWide;
}

// The wide command line, whatever the ANSI code page: argv holds what the
// code page could take of it.
std::vector<std::string> arguments(int argc, char** argv) {
    int nCount = 0;
    LPWSTR* aWide = ::CommandLineToArgvW(::GetCommandLineW(), &nCount);
    // If the split fails, argv still serves.
    if (!aWide) {
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> aArguments;
    for (int i = 1; i < nCount; ++i) {
        aArguments.push_back(toUtf8(aWide[i], static_cast<int>(std::wcslen(aWide[i]))));
    }
    ::LocalFree(aWide);
    return aArguments;
}

void* loadLibrary(const std::string& cFile, std::string& cError) {
    HMODULE hLibrary = ::LoadLibraryW(toWide(cFile).c_str());
    if (!hLibrary) {
        // The reason is the bare system number, as in "error 126".
        cError = "error " + std::to_string(::GetLastError());
    }
    return reinterpret_cast<void*>(hLibrary);
}

void* findFunction(void* pLibrary, const char* cName) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(pLibrary), cName));
}

void freeLibrary(void* pLibrary) {
    ::FreeLibrary(static_cast<HMODULE>(pLibrary));
}

std::string programFolder() {
    // Long enough for any path the system gives ("\\?\" paths included).
    std::wstring cWide(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, cWide.data(), static_cast<DWORD>(cWide.size()));
    // A result as long as the buffer means that the path was cut off. The current folder then
    // stands in.
    if (n == 0 || n >= cWide.size()) {
        return ".\\";
    }
    std::string cPath = toUtf8(cWide.data(), static_cast<int>(n));
    // "C:\rtq\rtq-deploy.exe" gives "C:\rtq\", with the separator kept.
    return cPath.substr(0, cPath.find_last_of("\\/") + 1);
}

// The C runtime would turn every line feed of --help and of the closing
// line into CR LF.
void rawStandardStreams() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

void writeOutput(const char* pText, std::size_t nLength) {
    HANDLE hOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (nLength > 0) {
        DWORD nWritten = 0;
        // A write that succeeds with 0 bytes must stop too, or the loop would never end.
        if (!::WriteFile(hOutput, pText, static_cast<DWORD>(nLength), &nWritten, nullptr) || nWritten == 0) {
            return;
        }
        pText += nWritten;
        nLength -= nWritten;
    }
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

void (*g_pInterruptHandler)(int) = nullptr;

BOOL WINAPI consoleEvent(DWORD nEvent) {
    if (!g_pInterruptHandler) {
        // FALSE hands the event on to the next handler.
        return FALSE;
    }
    // Every event but Ctrl-C is passed on as 15.
    g_pInterruptHandler(nEvent == CTRL_C_EVENT ? 2 : 15);
    // TRUE ends the search for a handler, so for Ctrl-C and Ctrl-Break the default one, which ends
    // the process, does not run.
    return TRUE;
}

void onInterrupt(void (*pHandler)(int nSignal)) {
    // Stored before consoleEvent is registered, so that an event arriving right away finds it.
    g_pInterruptHandler = pHandler;
    ::SetConsoleCtrlHandler(consoleEvent, TRUE);
}

// Positional entries: their order must match HostPlatform's members.
const HostPlatform g_oWin32Host = {
    arguments,
    loadLibrary, findFunction, freeLibrary, programFolder, rawStandardStreams, writeOutput,
    "veltrane.rtq.deployment-provider.dll", isSeparator, onInterrupt,
};

}  // namespace

const HostPlatform& hostPlatform() {
    return g_oWin32Host;
}
