// Runs of real processes: the test child (see TestChild.cpp) through the
// platform's own kernel32 layer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ExecuterProbe.h"
#include "runner/Kernel32.h"
#include "runner/WindowsArguments.h"

namespace rtq::test {
namespace {

const std::string kChild = RTQ_TEST_CHILD;

struct RunResult {
    bool bResult;
    std::vector<std::string> aChunks;

    std::string output() const {
        std::string cAll;
        for (const std::string& cChunk : aChunks) {
            cAll += cChunk;
        }
        return cAll;
    }
};

RunResult run(const std::string& cExe, const std::string& cParameters) {
    ExecuterProbe oExecuter;
    RunResult oRun{false, {}};
    oExecuter.setOnOutput([&oRun](std::string_view cOutput) { oRun.aChunks.emplace_back(cOutput); });
    oRun.bResult = oExecuter.run(cExe, cParameters);
    return oRun;
}

int openDescriptorCount() {
    int nCount = 0;
    DIR* pFolder = ::opendir("/proc/self/fd");
    while (pFolder && ::readdir(pFolder)) {
        ++nCount;
    }
    if (pFolder) {
        ::closedir(pFolder);
    }
    return nCount;
}

bool noChildLeft() {
    int nStatus;
    return ::waitpid(-1, &nStatus, WNOHANG) == -1 && errno == ECHILD;
}

struct ChildCase {
    const char* cName;
    const char* cParameters;
    bool bExpected;
    std::vector<std::string> aChunks;
    friend void PrintTo(const ChildCase& oCase, std::ostream* pStream) { *pStream << oCase.cName; }
};

class ChildRun : public testing::TestWithParam<ChildCase> {};

TEST_P(ChildRun, RelaysTheOutputAndJudgesTheExit) {
    const ChildCase& oCase = GetParam();
    RunResult oRun = run(kChild, oCase.cParameters);
    EXPECT_EQ(oRun.bResult, oCase.bExpected);
    EXPECT_EQ(oRun.aChunks, oCase.aChunks);
    EXPECT_TRUE(noChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Children, ChildRun,
    testing::Values(
        ChildCase{"NoOutput", " ", true, {}},
        ChildCase{"ThreeBytes", " out abc", true, {"abc", "\r\n"}},
        ChildCase{"OwnLineEndKept", " out \"line\r\n\"", true, {"line\r\n", "\r\n"}},
        ChildCase{"ExitStatusThree", " out failing exit 3", false, {"failing", "\r\n"}},
        ChildCase{"KilledBySignal", " out x signal", false, {"x", "\r\n"}},
        // Nothing on standard input, whose end comes once the output ended.
        ChildCase{"ReadsItsInput", " stdin", true, {}},
        ChildCase{"UnknownAction", " nonsense", false, {"unknown action nonsense", "\r\n"}}),
    caseName);

TEST(ProcessRun, StandardErrorJoinsStandardOutputInOrder) {
    RunResult oRun = run(kChild, " out out1 err err1 out out2 err err2");
    EXPECT_TRUE(oRun.bResult);
    EXPECT_EQ(oRun.output(), "out1err1out2err2\r\n");
}

TEST(ProcessRun, LongOutputComesInChunksOfAtMost1024) {
    constexpr std::size_t nSize = 5000;
    RunResult oRun = run(kChild, " bytes " + std::to_string(nSize));
    EXPECT_TRUE(oRun.bResult);
    ASSERT_FALSE(oRun.aChunks.empty());
    EXPECT_EQ(oRun.aChunks.back(), "\r\n");
    std::string cData;
    for (std::size_t i = 0; i + 1 < oRun.aChunks.size(); ++i) {
        EXPECT_GE(oRun.aChunks[i].size(), 1u);
        EXPECT_LE(oRun.aChunks[i].size(), 1024u);
        cData += oRun.aChunks[i];
    }
    EXPECT_GE(oRun.aChunks.size() - 1, (nSize + 1023) / 1024);
    std::string cExpected(nSize, '\0');
    for (std::size_t i = 0; i < nSize; ++i) {
        cExpected[i] = static_cast<char>(i % 256);
    }
    EXPECT_EQ(cData, cExpected);
}

TEST(ProcessRun, PumpGoesOnWhileAGrandchildHoldsTheOutput) {
    RunResult oRun = run(kChild, " grandchild 400 late out early");
    EXPECT_TRUE(oRun.bResult);
    EXPECT_EQ(oRun.output(), "earlylate\r\n");
}

TEST(ProcessRun, MissingProgramFailsWithoutOutputOrLeak) {
    const int nBefore = openDescriptorCount();
    for (const char* cMissing : {"/nonexistent/rtq-no-such-tool", "rtq-no-such-tool.exe", ""}) {
        RunResult oRun = run(cMissing, " out x");
        EXPECT_FALSE(oRun.bResult) << cMissing;
        EXPECT_TRUE(oRun.aChunks.empty()) << cMissing;
    }
    EXPECT_EQ(openDescriptorCount(), nBefore);
}

TEST(ProcessRun, ManyRunsLeaveNoDescriptorAndNoChild) {
    const int nBefore = openDescriptorCount();
    for (int i = 0; i < 20; ++i) {
        run(kChild, " ");
        run(kChild, " out abc exit 3");
        run(kChild, " bytes 3000 signal");
        run("/nonexistent/tool", "");
    }
    EXPECT_EQ(openDescriptorCount(), nBefore);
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

TEST(ProcessRun, ChildReceivesTheArgumentsAsSplit) {
    const std::vector<std::string> aParameters = {
        R"("a b c" d e)",
        R"("ab\"c" "\\" d)",
        R"(a\\\b d"e f"g h)",
        R"(a\\\"b c d)",
        R"(a\\\\"b c" d e)",
        R"(a"b"" c d)",
        R"(-verb:sync -source:contentPath="C:\src dir\\" -dest:auto,computerName="https://h:8172/msdeploy.axd")",
        R"( "" x "")",
    };
    for (const std::string& cParameters : aParameters) {
        RunResult oRun = run(kChild, " args " + cParameters);
        ASSERT_TRUE(oRun.bResult) << cParameters;
        std::string cOutput = oRun.output();
        ASSERT_TRUE(cOutput.ends_with("\r\n")) << cParameters;
        cOutput.resize(cOutput.size() - 2);
        std::vector<std::string> aReceived;
        for (std::size_t nStart = 0; nStart < cOutput.size();) {
            std::size_t nEnd = cOutput.find('\0', nStart);
            aReceived.push_back(cOutput.substr(nStart, nEnd - nStart));
            nStart = nEnd + 1;
        }
        EXPECT_EQ(aReceived, WindowsArguments::split(cParameters)) << cParameters;
    }
}

TEST(ProcessRun, PipesAreInheritableExactlyWhereTheChildNeedsThem) {
    ExecuterProbe oExecuter;
    ASSERT_TRUE(oExecuter.createPipes());
    const std::array<Handle, 5> aHandles = oExecuter.handles();
    const bool aInherit[5] = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(aHandles[i], NoHandle);
        int nFlags = ::fcntl(static_cast<int>(aHandles[i] - 1), F_GETFD);
        ASSERT_GE(nFlags, 0) << i;
        EXPECT_EQ((nFlags & FD_CLOEXEC) == 0, aInherit[i]) << i;
    }

    // Both write handles feed the one read end, which breaks only when both
    // are closed.
    const Kernel32& oKernel32 = kernel32();
    ASSERT_EQ(::write(static_cast<int>(aHandles[1] - 1), "out", 3), 3);
    ASSERT_EQ(::write(static_cast<int>(aHandles[2] - 1), "err", 3), 3);
    ::close(static_cast<int>(aHandles[1] - 1));
    char aBuffer[16];
    std::uint32_t nRead = 0;
    EXPECT_EQ(oKernel32.ReadFile(aHandles[3], aBuffer, sizeof(aBuffer), &nRead), 0u);
    EXPECT_EQ(std::string(aBuffer, nRead), "outerr");
    ::close(static_cast<int>(aHandles[2] - 1));
    EXPECT_EQ(oKernel32.ReadFile(aHandles[3], aBuffer, sizeof(aBuffer), &nRead), Kernel32::ERROR_BROKEN_PIPE_CODE);
    EXPECT_EQ(nRead, 0u);

    oExecuter.setHandles({aHandles[0], NoHandle, NoHandle, aHandles[3], aHandles[4]});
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

// A folder tree of small programs, searched through PATH.
class ProgramSearch : public testing::Test {
protected:
    std::string _Root;
    std::string _SavedPath;

    void SetUp() override {
        char aTemplate[] = "/tmp/rtq-runner-XXXXXX";
        ASSERT_NE(::mkdtemp(aTemplate), nullptr);
        _Root = aTemplate;
        const char* cPath = std::getenv("PATH");
        _SavedPath = cPath ? cPath : "";
        for (const char* cFolder : {"a", "b"}) {
            ASSERT_EQ(::mkdir((_Root + "/" + cFolder).c_str(), 0755), 0);
        }
        ::setenv("PATH", (_Root + "/a:" + _Root + "/b").c_str(), 1);
    }

    void TearDown() override {
        ::setenv("PATH", _SavedPath.c_str(), 1);
        std::system(("rm -rf '" + _Root + "'").c_str());
    }

    // A script that writes cMarker; executable unless told otherwise.
    void program(const std::string& cPath, const std::string& cMarker, mode_t nMode = 0755) {
        std::string cFile = _Root + "/" + cPath;
        std::ofstream(cFile) << "#!/bin/sh\nprintf %s '" << cMarker << "'\n";
        ASSERT_EQ(::chmod(cFile.c_str(), nMode), 0);
    }
};

TEST_F(ProgramSearch, TakesTheFirstRegularExecutableFileOnPath) {
    program("b/tool", "b");
    EXPECT_EQ(run("tool", "").output(), "b\r\n");
    program("a/tool", "a", 0644);
    EXPECT_EQ(run("tool", "").output(), "b\r\n");
    ::chmod((_Root + "/a/tool").c_str(), 0755);
    EXPECT_EQ(run("tool", "").output(), "a\r\n");
}

TEST_F(ProgramSearch, SkipsAFolderOfTheSameName) {
    ASSERT_EQ(::mkdir((_Root + "/a/tool").c_str(), 0755), 0);
    program("b/tool", "b");
    EXPECT_EQ(run("tool", "").output(), "b\r\n");
}

TEST_F(ProgramSearch, NameWithExeFallsBackToTheNameWithout) {
    program("b/tool", "plain");
    RunResult oRun = run("tool.exe", "");
    EXPECT_TRUE(oRun.bResult);
    EXPECT_EQ(oRun.output(), "plain\r\n");
    // Found anywhere on PATH, the name with ".exe" wins.
    program("b/tool.exe", "exe");
    EXPECT_EQ(run("tool.exe", "").output(), "exe\r\n");
}

TEST_F(ProgramSearch, NameWithASlashStandsAsItIsWithTheSameFallback) {
    program("a/tool", "a");
    ASSERT_EQ(::mkdir((_Root + "/c").c_str(), 0755), 0);
    program("c/tool", "c");
    EXPECT_EQ(run(_Root + "/c/tool", "").output(), "c\r\n");
    EXPECT_EQ(run(_Root + "/c/tool.exe", "").output(), "c\r\n");
    EXPECT_FALSE(run(_Root + "/d/tool.exe", "").bResult);
}

TEST_F(ProgramSearch, NameFoundNowhereIsNotStarted) {
    program("a/other", "other");
    RunResult oRun = run("tool.exe", "");
    EXPECT_FALSE(oRun.bResult);
    EXPECT_TRUE(oRun.aChunks.empty());
}

}  // namespace
}  // namespace rtq::test
