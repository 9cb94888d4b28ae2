// Runs of real processes on either platform: the test child through the
// platform's own kernel32 layer, real pipes and a real launcher.
#include <filesystem>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ExecuterProbe.h"
#include "ProcessRun.h"
#include "runner/Kernel32.h"
#include "runner/WindowsArguments.h"
#include "support/TempFolder.h"

namespace rtq::test {

// Each call has an executer of its own. The callback gets only a view, so each chunk is copied
// into its own string, and a test can check where the output was cut as well as what it says.
RunResult run(const std::string& cExe, const std::string& cParameters) {
    ExecuterProbe oExecuter;
    RunResult oRun;
    oExecuter.setOnOutput([&oRun](std::string_view cOutput) { oRun.aChunks.emplace_back(cOutput); });
    oRun.bResult = oExecuter.run(cExe, cParameters);
    return oRun;
}

namespace {

// Compares the list of chunks, not the joined text, so the closing line end has to arrive as a
// chunk of its own.
TEST_P(ChildRun, RelaysTheOutputAndJudgesTheExit) {
    const ChildCase& oCase = GetParam();
    RunResult oRun = run(kChild, oCase.cParameters);
    EXPECT_EQ(oRun.bResult, oCase.bExpected);
    EXPECT_EQ(oRun.aChunks, oCase.aChunks);
    EXPECT_TRUE(noChildLeft());
}

// The closing CR LF follows output only: NoOutput and ReadsItsInput expect no chunk. It comes even
// after a line the child ended itself, so OwnLineEndKept expects two.
INSTANTIATE_TEST_SUITE_P(
    Children, ChildRun,
    testing::Values(
        ChildCase{"NoOutput", " ", true, {}},
        ChildCase{"ThreeBytes", " out abc", true, {"abc", "\r\n"}},
        ChildCase{"OwnLineEndKept", " out \"line\r\n\"", true, {"line\r\n", "\r\n"}},
        ChildCase{"ExitStatusThree", " out failing exit 3", false, {"failing", "\r\n"}},
        ChildCase{"ErrorThenExitStatusOne", " err refused exit 1", false, {"refused", "\r\n"}},
        // Nothing on standard input, whose end comes once the output ended.
        ChildCase{"ReadsItsInput", " stdin", true, {}},
        ChildCase{"UnknownAction", " nonsense", false, {"unknown action nonsense", "\r\n"}}),
    caseName);

// The child flushes after each write and both streams lead into one pipe, so the text keeps the
// order of the writes. The joined output is compared because timing decides how it is cut.
TEST(ProcessRun, StandardErrorJoinsStandardOutputInOrder) {
    RunResult oRun = run(kChild, " out out1 err err1 out out2 err err2");
    EXPECT_TRUE(oRun.bResult);
    EXPECT_EQ(oRun.output(), "out1err1out2err2\r\n");
}

TEST(ProcessRun, LongOutputComesInChunksOfAtMost1024) {
    constexpr std::size_t nSize = 5000;
    RunResult oRun = run(kChild, " bytes " + std::to_string(nSize) + " out tail");
    EXPECT_TRUE(oRun.bResult);
    ASSERT_FALSE(oRun.aChunks.empty());
    EXPECT_EQ(oRun.aChunks.back(), "\r\n");
    std::string cData;
    for (std::size_t i = 0; i + 1 < oRun.aChunks.size(); ++i) {
        EXPECT_GE(oRun.aChunks[i].size(), 1u);
        EXPECT_LE(oRun.aChunks[i].size(), 1024u);
        cData += oRun.aChunks[i];
    }
    // 5000 bytes and the tail make 5004, which need at least five chunks; (5000 + 1023) / 1024
    // gives 5. Short reads may make more, so the number has no upper bound here.
    EXPECT_GE(oRun.aChunks.size() - 1, (nSize + 1023) / 1024);
    std::string cExpected(nSize, '\0');
    for (std::size_t i = 0; i < nSize; ++i) {
        cExpected[i] = static_cast<char>(i % 256);
    }
    EXPECT_EQ(cData, cExpected + "tail");
}

// The child ends right after writing early, while the grandchild holds the inherited output for
// 400 ms. A pump that stopped at the child's exit would lose late.
TEST(ProcessRun, PumpGoesOnWhileAGrandchildHoldsTheOutput) {
    RunResult oRun = run(kChild, " grandchild 400 late out early");
    EXPECT_TRUE(oRun.bResult);
    EXPECT_EQ(oRun.output(), "earlylate\r\n");
}

TEST(ProcessRun, MissingProgramFailsWithoutOutputOrLeak) {
    run(missingPrograms().front(), " out x");
    const std::size_t nBefore = openHandleCount();
    for (const std::string& cMissing : missingPrograms()) {
        RunResult oRun = run(cMissing, " out x");
        EXPECT_FALSE(oRun.bResult) << cMissing;
        EXPECT_TRUE(oRun.aChunks.empty()) << cMissing;
    }
    EXPECT_EQ(openHandleCount(), nBefore);
}

TEST(ProcessRun, ManyRunsLeaveNoHandleAndNoChild) {
    // Once first: the first start may open what the process keeps.
    run(kChild, " out abc");
    const std::size_t nBefore = openHandleCount();
    // A round covers four endings: no output, a failing exit status, several chunks and no start
    // at all. One handle left per round would raise the count by 12.
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(run(kChild, " ").bResult);
        EXPECT_FALSE(run(kChild, " out abc exit 3").bResult);
        EXPECT_TRUE(run(kChild, " bytes 3000 err x").bResult);
        EXPECT_FALSE(run(missingPrograms().front(), "").bResult);
    }
    EXPECT_EQ(openHandleCount(), nBefore);
    EXPECT_TRUE(noChildLeft());
}

TEST(ProcessRun, ProgramPathWithBlanksIsStartedAsAWhole) {
    // Beside the folder, a program named like the path's first part: taken
    // apart at the blank, the path would start that one, with the rest of
    // the path as its first argument.
    TempFolder oFolder;
    const std::filesystem::path oChild(kChild);
    const std::string cName = "child" + oChild.extension().string();
    const std::filesystem::path oProgram = std::filesystem::path(oFolder.folder("with blanks")) / cName;
    std::filesystem::copy_file(oChild, oProgram);
    // A working copy, so a start by mistake shows: it would take the rest of the path as an
    // unknown action and exit with 97.
    std::filesystem::copy_file(oChild, oFolder.path() / ("with" + oChild.extension().string()));

    RunResult oRun = run(oProgram.string(), " out abc args \"d e\" f");
    EXPECT_TRUE(oRun.bResult);
    // The length is explicit because the text holds NUL bytes: 3 for abc, 4 for the first argument
    // with its NUL, 2 for the second and 2 for the line end.
    EXPECT_EQ(oRun.output(), std::string("abcd e\0f\0\r\n", 11));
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
        // A NUL ends each argument rather than separating two, so empty ones survive, even at the
        // end: NUL, x, NUL, NUL gives an empty string, x and an empty string.
        for (std::size_t nStart = 0; nStart < cOutput.size();) {
            std::size_t nEnd = cOutput.find('\0', nStart);
            aReceived.push_back(cOutput.substr(nStart, nEnd - nStart));
            nStart = nEnd + 1;
        }
        // The expected list comes from the runner's own split, so this checks that the child and
        // split agree.
        EXPECT_EQ(aReceived, WindowsArguments::split(cParameters)) << cParameters;
    }
}

TEST(ProcessRun, PipesAreInheritableExactlyWhereTheChildNeedsThem) {
    ExecuterProbe oExecuter;
    ASSERT_TRUE(oExecuter.createPipes());
    const std::array<Handle, 5> aHandles = oExecuter.handles();
    // The first three are the child's input, output and error; the last two are the ends the host
    // keeps. A child that inherited the write end of its own input would never see that input end.
    const bool aInherit[5] = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(aHandles[i], NoHandle);
        EXPECT_EQ(isInheritable(aHandles[i]), aInherit[i]) << i;
    }
    EXPECT_NE(aHandles[1], aHandles[2]);

    // Both write handles feed the one read end, which breaks only when both
    // are closed.
    const Kernel32& oKernel32 = kernel32();
    ASSERT_TRUE(writeTo(aHandles[1], "out"));
    ASSERT_TRUE(writeTo(aHandles[2], "err"));
    oKernel32.CloseHandle(aHandles[1]);
    char aBuffer[16];
    std::uint32_t nRead = 0;
    EXPECT_EQ(oKernel32.ReadFile(aHandles[3], aBuffer, sizeof(aBuffer), &nRead), 0u);
    EXPECT_EQ(std::string(aBuffer, nRead), "outerr");
    oKernel32.CloseHandle(aHandles[2]);
    EXPECT_EQ(oKernel32.ReadFile(aHandles[3], aBuffer, sizeof(aBuffer), &nRead), Kernel32::ERROR_BROKEN_PIPE_CODE);
    EXPECT_EQ(nRead, 0u);

    // What goes into the input pipe's kept end comes out of the child's.
    ASSERT_TRUE(writeTo(aHandles[4], "in"));
    EXPECT_EQ(oKernel32.ReadFile(aHandles[0], aBuffer, sizeof(aBuffer), &nRead), 0u);
    EXPECT_EQ(std::string(aBuffer, nRead), "in");

    // Handles 1 and 2 were closed above, so NoHandle replaces them and the executer keeps only the
    // three still open.
    oExecuter.setHandles({aHandles[0], NoHandle, NoHandle, aHandles[3], aHandles[4]});
}

}  // namespace
}  // namespace rtq::test
