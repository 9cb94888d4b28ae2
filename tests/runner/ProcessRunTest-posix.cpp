// Runs of real processes that only POSIX has: descriptors, signals, the
// launcher's placing of descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CaseName.h"
#include "ExecuterProbe.h"
#include "ProcessRun.h"
#include "runner/Cancellation.h"
#include "runner/ConsoleAppExecuter.h"
#include "runner/Kernel32.h"

namespace rtq::test {
namespace {

// Ends by a signal: no exit status to judge.
INSTANTIATE_TEST_SUITE_P(PosixChildren, ChildRun,
                         testing::Values(ChildCase{"KilledBySignal", " out x signal", false, {"x", "\r\n"}}), caseName);

TEST(ProcessRun, ChildKilledBySignalLeavesNoDescriptorAndNoChild) {
    run(kChild, " out abc");
    const std::size_t nBefore = openHandleCount();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(run(kChild, " bytes 3000 signal").bResult);
    }
    EXPECT_EQ(openHandleCount(), nBefore);
    EXPECT_TRUE(noChildLeft());
}

TEST(ProcessRun, ChildHasExactlyThreePipesAsItsDescriptors) {
    // A descriptor of the host's without close-on-exec must not reach it.
    int nOpen = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(nOpen, 0);
    RunResult oRun = run(kChild, " fds");
    ::close(nOpen);
    EXPECT_TRUE(oRun.bResult);
    EXPECT_EQ(oRun.output(), "0:p 1:p 2:p\r\n");
}

TEST(ProcessRun, WorksWhenTheHostHasNoStandardInput) {
    // Then the pipes take the lowest descriptors, 0 among them.
    int nSaved = ::dup(0);
    ASSERT_GE(nSaved, 0);
    ::close(0);
    RunResult oRun = run(kChild, " fds out ! out abc");
    ::dup2(nSaved, 0);
    ::close(nSaved);
    EXPECT_TRUE(oRun.bResult);
    EXPECT_EQ(oRun.output(), "0:p 1:p 2:p!abc\r\n");
}

std::string readToEnd(int nFd) {
    std::string cAll;
    char aBuffer[256];
    for (ssize_t n; (n = ::read(nFd, aBuffer, sizeof(aBuffer))) > 0;) {
        cAll.append(aBuffer, static_cast<std::size_t>(n));
    }
    return cAll;
}

TEST(PosixLauncher, PlacesHandlesThatSitWhereOthersGo) {
    // Output and error on descriptor 0 with close-on-exec, and input from
    // elsewhere: placing input on 0 first must not lose the output.
    int aPipe[2];
    ASSERT_EQ(::pipe2(aPipe, O_CLOEXEC), 0);
    int nSavedInput = ::dup(0);
    ASSERT_EQ(::dup3(aPipe[1], 0, O_CLOEXEC), 0);
    ::close(aPipe[1]);
    int nNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const Handle aHandles[3] = {static_cast<Handle>(nNull + 1), 1, 1};

    const Kernel32& oKernel32 = kernel32();
    Kernel32::Process nProcess = oKernel32.RunShell(" out abc err def", kChild.c_str(), true, true, aHandles);
    ::dup2(nSavedInput, 0);
    ::close(nSavedInput);
    ::close(nNull);
    ASSERT_NE(nProcess, Kernel32::NotStarted);
    EXPECT_EQ(readToEnd(aPipe[0]), "abcdef");
    ::close(aPipe[0]);
    std::uint32_t nExitCode = 99;
    EXPECT_TRUE(oKernel32.WaitForExit(nProcess, &nExitCode));
    EXPECT_EQ(nExitCode, 0u);
}

TEST(PosixLauncher, WithoutReturnAtOnceReturnsWhenTheChildHasEnded) {
    int aPipe[2];
    ASSERT_EQ(::pipe2(aPipe, O_CLOEXEC), 0);
    const Handle aHandles[3] = {static_cast<Handle>(aPipe[0] + 1), static_cast<Handle>(aPipe[1] + 1),
                                static_cast<Handle>(aPipe[1] + 1)};
    const Kernel32& oKernel32 = kernel32();
    Kernel32::Process nProcess = oKernel32.RunShell(" sleep 200 exit 5", kChild.c_str(), false, true, aHandles);
    ASSERT_NE(nProcess, Kernel32::NotStarted);
    siginfo_t oInfo{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(nProcess), &oInfo, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(oInfo.si_pid, nProcess);
    std::uint32_t nExitCode = 0;
    EXPECT_TRUE(oKernel32.WaitForExit(nProcess, &nExitCode));
    EXPECT_EQ(nExitCode, 5u);
    ::close(aPipe[0]);
    ::close(aPipe[1]);
}

// The pump's read takes what the pipe holds without a poll; only a read
// that would wait sees the wake-up.
TEST(PosixWakeup, TakesWhatThePipeHoldsAndEndsOnlyAWaitOnAnEmptyPipe) {
    const Kernel32& oKernel32 = kernel32();
    SecurityAttributes oAttributes = {sizeof(SecurityAttributes), 0, 0};
    Handle hRead = NoHandle;
    Handle hWrite = NoHandle;
    ASSERT_NE(oKernel32.CreatePipe(&hRead, &hWrite, &oAttributes, 0), 0);
    const Handle hWakeup = oKernel32.CreateWakeup(hRead);
    ASSERT_NE(hWakeup, NoHandle);
    ASSERT_TRUE(writeTo(hWrite, std::string(3000, 'x')));
    oKernel32.Wake(hWakeup);
    using Read = std::pair<std::uint32_t, std::uint32_t>;
    std::vector<Read> aReads;
    const auto readOnce = [&] {
        char aBuffer[1024];
        std::uint32_t nRead = 99;
        const std::uint32_t nError = oKernel32.ReadFileOrWakeup(hRead, hWakeup, aBuffer, sizeof(aBuffer), &nRead);
        aReads.emplace_back(nRead, nError);
    };
    for (int i = 0; i < 5; ++i) {
        readOnce();
    }
    oKernel32.CloseHandle(hWrite);
    readOnce();
    const std::uint32_t nAborted = Kernel32::ERROR_OPERATION_ABORTED_CODE;
    EXPECT_EQ(aReads, (std::vector<Read>{{1024, 0}, {1024, 0}, {952, 0}, {0, nAborted}, {0, nAborted}, {0, 109}}));
    oKernel32.CloseWakeup(hWakeup);
    oKernel32.CloseHandle(hRead);
}

// A tool that keeps the pipe full never lets the pump wait beside the
// wake-up; a cancel still ends it, after the grace since it ignores SIGTERM.
TEST(ProcessRun, ACancelEndsAToolThatNeverStopsWritingWithinTheGrace) {
    using namespace std::chrono_literals;
    std::atomic<std::size_t> nBytes{0};
    ConsoleAppExecuter oExecuter;
    oExecuter.setOnOutput([&nBytes](std::string_view cChunk) {
        nBytes += cChunk.size();
        // A slow reader: the tool is always ahead of it.
        std::this_thread::sleep_for(1ms);
    });
    std::thread oCanceller([&nBytes] {
        for (const auto tEnd = std::chrono::steady_clock::now() + 10s;
             nBytes == 0 && std::chrono::steady_clock::now() < tEnd;) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(200ms);
        Cancellation::cancelAll();
    });
    const auto tStart = std::chrono::steady_clock::now();
    const bool bResult = oExecuter.run(kChild, " stubborn flood 20000");
    const auto tTaken = std::chrono::steady_clock::now() - tStart;
    oCanceller.join();
    EXPECT_FALSE(bResult);
    EXPECT_GT(nBytes, 0u);
    EXPECT_GE(tTaken, 2500ms) << "ended before the grace";
    EXPECT_LT(tTaken, 10s) << "the pump went on with the tool's 20 s of output";
    EXPECT_TRUE(noChildLeft());
}

}  // namespace
}  // namespace rtq::test
