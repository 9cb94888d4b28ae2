#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "HostPlatform.h"

namespace {

void* loadLibrary(const std::string& cFile, std::string& cError) {
    HMODULE hLibrary = ::LoadLibraryA(cFile.c_str());
    if (!hLibrary) {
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
    char aPath[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(nullptr, aPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return ".\\";
    }
    std::string cPath(aPath, n);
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
        return FALSE;
    }
    g_pInterruptHandler(nEvent == CTRL_C_EVENT ? 2 : 15);
    return TRUE;
}

void onInterrupt(void (*pHandler)(int nSignal)) {
    g_pInterruptHandler = pHandler;
    ::SetConsoleCtrlHandler(consoleEvent, TRUE);
}

const HostPlatform g_oWin32Host = {
    loadLibrary, findFunction, freeLibrary, programFolder, rawStandardStreams, writeOutput,
    "veltrane.rtq.deployment-provider.dll", isSeparator, onInterrupt,
};

}  // namespace

const HostPlatform& hostPlatform() {
    return g_oWin32Host;
}
