// Proves the Windows tool chain on this machine: the -posix thread model,
// the static runtime, GoogleTest, and Wine's kernel32 pipes and processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The child is looked for beside this program, so the working directory does not matter. The + 1
// keeps the backslash.
std::string childPath() {
    char cPath[MAX_PATH];
    DWORD nLength = ::GetModuleFileNameA(nullptr, cPath, MAX_PATH);
    std::string cSelf(cPath, nLength);
    return cSelf.substr(0, cSelf.find_last_of('\\') + 1) + "rtq_win32_smoke_child.exe";
}

// When bStarted is false, the fields after nStartError keep their defaults. aChunkSizes gets one
// entry for each read that brought data.
struct ChildRun {
    bool bStarted = false;
    DWORD nStartError = 0;
    std::string cOutput;
    std::vector<DWORD> aChunkSizes;
    DWORD nLastReadError = 0;
    DWORD nExitCode = 0;
};

// Starts cProgram with cArguments, standard output and error into one pipe,
// standard input from a pipe nobody writes, and reads until the pipe ends.
ChildRun runChild(const std::string& cProgram, const std::string& cArguments) {
    ChildRun oRun;
    // Makes all four pipe ends inheritable at first; the two that the parent keeps are taken back
    // below.
    SECURITY_ATTRIBUTES oInherit = {sizeof oInherit, nullptr, TRUE};
    HANDLE hOutRead = nullptr, hOutWrite = nullptr, hInRead = nullptr, hInWrite = nullptr;
    if (!::CreatePipe(&hOutRead, &hOutWrite, &oInherit, 0) || !::CreatePipe(&hInRead, &hInWrite, &oInherit, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << ::GetLastError();
        return oRun;
    }
    // The parent's ends must not leak into the child, or the pipe never breaks.
    ::SetHandleInformation(hOutRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(hInWrite, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA oStartup = {};
    oStartup.cb = sizeof oStartup;
    oStartup.dwFlags = STARTF_USESTDHANDLES;
    oStartup.hStdInput = hInRead;
    oStartup.hStdOutput = hOutWrite;
    oStartup.hStdError = hOutWrite;
    PROCESS_INFORMATION oProcess = {};
    // Only the program is quoted, as its path may hold blanks; cArguments goes in raw, so "3000 7"
    // reaches the child as two arguments.
    std::string cCommandLine = "\"" + cProgram + "\" " + cArguments;
    oRun.bStarted = ::CreateProcessA(nullptr, cCommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                     &oStartup, &oProcess) != FALSE;
    // The error is fetched before the handles are closed, since those calls may overwrite it.
    oRun.nStartError = oRun.bStarted ? 0 : ::GetLastError();
    ::CloseHandle(hOutWrite);
    ::CloseHandle(hInRead);

    if (oRun.bStarted) {
        char aBuffer[1024];
        DWORD nRead = 0;
        // The parent's copy of the write end is already closed, so the pipe breaks once the child
        // is gone. If it were still open, this loop would wait forever.
        while (::ReadFile(hOutRead, aBuffer, sizeof aBuffer, &nRead, nullptr) && nRead > 0) {
            oRun.cOutput.append(aBuffer, nRead);
            oRun.aChunkSizes.push_back(nRead);
        }
        // Saved at once, before later calls can change it. After a normal run it tells that the
        // pipe broke, not that reading went wrong.
        oRun.nLastReadError = ::GetLastError();
        ::WaitForSingleObject(oProcess.hProcess, INFINITE);
        ::GetExitCodeProcess(oProcess.hProcess, &oRun.nExitCode);
        ::CloseHandle(oProcess.hThread);
        ::CloseHandle(oProcess.hProcess);
    }
    ::CloseHandle(hOutRead);
    ::CloseHandle(hInWrite);
    return oRun;
}

// Must build the same bytes as the child: a to z over and over, so byte 26 is an a again. A lost
// piece of 700 bytes would shift the letters, as 700 is no multiple of 26.
std::string pattern(int nBytes) {
    std::string cPattern;
    for (int n = 0; n < nBytes; ++n) {
        cPattern += static_cast<char>('a' + n % 26);
    }
    return cPattern;
}

// nSum is a plain long that only the mutex protects, so a lock that does not exclude can lose
// increments and miss 8 x 1000. nInitialised is atomic, so a second run of the call_once body
// would be counted even if it raced.
TEST(Win32Smoke, StdMutexAndCallOnceWorkAcrossThreads) {
    std::once_flag oOnce;
    std::atomic<int> nInitialised{0};
    std::mutex oLock;
    long nSum = 0;
    std::vector<std::thread> aThreads;
    for (int nThread = 0; nThread < 8; ++nThread) {
        aThreads.emplace_back([&] {
            for (int n = 0; n < 1000; ++n) {
                std::call_once(oOnce, [&] { ++nInitialised; });
                std::lock_guard<std::mutex> oGuard(oLock);
                ++nSum;
            }
        });
    }
    for (std::thread& oThread : aThreads) {
        oThread.join();
    }
    EXPECT_EQ(nInitialised.load(), 1);
    EXPECT_EQ(nSum, 8000);
}

// The child writes 3000 bytes in five pieces, then its 14-byte error line into the same pipe,
// which is why that line comes last. The 3014 bytes need at least three reads of up to 1024, so
// more than one chunk is certain. The status 7 is the child's second argument handed back.
TEST(Win32Smoke, PipeDeliversAllOutputThenBreaks) {
    ChildRun oRun = runChild(childPath(), "3000 7");
    ASSERT_TRUE(oRun.bStarted) << "CreateProcess failed: " << oRun.nStartError;
    EXPECT_EQ(oRun.cOutput, pattern(3000) + "child stderr\r\n");
    EXPECT_GT(oRun.aChunkSizes.size(), 1u);
    for (DWORD nChunk : oRun.aChunkSizes) {
        EXPECT_LE(nChunk, 1024u);
    }
    EXPECT_EQ(oRun.nLastReadError, static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(oRun.nExitCode, 7u);
}

// The folder exists and only the file is missing, hence the code for a missing file and not the
// one for a missing path. The arguments are never read.
TEST(Win32Smoke, MissingProgramIsNotStarted) {
    ChildRun oRun = runChild(childPath() + ".missing.exe", "1 0");
    EXPECT_FALSE(oRun.bStarted);
    EXPECT_EQ(oRun.nStartError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
