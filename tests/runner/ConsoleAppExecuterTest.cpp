// The run sequence, the pipes and the handles against a kernel32 that logs
// every call and fails the calls it is told to.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ExecuterProbe.h"
#include "FakeKernel32.h"
#include "common/ClassRegistry.h"
#include "common/FailureReport.h"

namespace rtq::test {
namespace {

using Handles = std::array<Handle, 5>;
using Log = std::vector<std::string>;

const Handles kSentinels = {901, 902, 903, 904, 905};

class FakeRun : public testing::Test {
protected:
    // Declared first: outlives the executer, whose destructor may close.
    FakeKernel32 _Fake;
    ExecuterProbe _Executer;
    std::vector<std::string> _Chunks;

    FakeRun() {
        _Executer.setOnOutput([this](std::string_view cOutput) {
            _Chunks.emplace_back(cOutput);
            _Fake.note("output:" + std::string(cOutput));
        });
    }

    std::string output() const {
        std::string cAll;
        for (const std::string& cChunk : _Chunks) {
            cAll += cChunk;
        }
        return cAll;
    }

    // The log from the launch on.
    Log afterLaunch() const {
        const Log& aLog = _Fake.log();
        auto it = std::find_if(aLog.begin(), aLog.end(),
                               [](const std::string& c) { return c.rfind("RunShell", 0) == 0; });
        return it == aLog.end() ? Log{} : Log(it, aLog.end());
    }
};

TEST_F(FakeRun, MakesThePipesLaunchesPumpsAndClosesInThisOrder) {
    _Fake.addRead("abc", 0);
    EXPECT_TRUE(_Executer.run(R"(C:\Program Files\tool.exe)", R"( -a "b c")"));
    const Log aExpected = {
        "CreatePipe(0,0,12,0,1,0)->1,2",
        "GetCurrentProcess",
        "GetCurrentProcess",
        "DuplicateHandle(self,2,self,0,0,1,2)->3",
        "GetCurrentProcess",
        "GetCurrentProcess",
        "DuplicateHandle(self,1,self,0,0,0,2)->4",
        "CloseHandle(1)",
        "CreatePipe(0,0,12,0,1,0)->5,6",
        "GetCurrentProcess",
        "GetCurrentProcess",
        "DuplicateHandle(self,6,self,0,0,0,2)->7",
        "CloseHandle(6)",
        R"(RunShell( -a "b c"|C:\Program Files\tool.exe|1|1|5,2,3)->4242)",
        "CloseHandle(5)",
        "CloseHandle(2)",
        "CloseHandle(3)",
        // The input pipe's end at once: a tool that reads it ends.
        "CloseHandle(7)",
        "ReadFile(4,1024)",
        "output:abc",
        "ReadFile(4,1024)",
        "output:\r\n",
        "CloseHandle(4)",
        "WaitForExit(4242)",
    };
    EXPECT_EQ(_Fake.log(), aExpected);
    EXPECT_TRUE(_Fake.open().empty());
    EXPECT_EQ(_Executer.handles(), Handles{});
}

struct OutcomeCase {
    const char* cName;
    std::vector<FakeKernel32::Read> aReads;
    bool bEnded;
    std::uint32_t nExitCode;
    bool bExpected;
    std::vector<std::string> aChunks;
    // The failure report's line, or nullptr.
    const char* cReport;
    friend void PrintTo(const OutcomeCase& oCase, std::ostream* pStream) { *pStream << oCase.cName; }
};

class Outcome : public FakeRun, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, NeedsABrokenPipeAndExitStatusZero) {
    const OutcomeCase& oCase = GetParam();
    for (const FakeKernel32::Read& oRead : oCase.aReads) {
        _Fake.addRead(oRead.cBytes, oRead.nError);
    }
    _Fake.setExit(oCase.bEnded, oCase.nExitCode);

    FailureReport::clear();
    EXPECT_EQ(_Executer.run("tool", " x"), oCase.bExpected);
    EXPECT_EQ(_Chunks, oCase.aChunks);
    const char* cReport = FailureReport::text();
    EXPECT_EQ(cReport ? std::string(cReport) : "(none)", oCase.cReport ? oCase.cReport : "(none)");
    EXPECT_EQ(_Fake.calls("ReadFile"), static_cast<int>(oCase.aReads.size()));
    EXPECT_EQ(_Fake.calls("WaitForExit"), 1);
    EXPECT_TRUE(_Fake.open().empty());
    // The child's handles are closed before the first read.
    const Log aAfter = afterLaunch();
    ASSERT_GE(aAfter.size(), 5u);
    EXPECT_EQ(Log(aAfter.begin() + 1, aAfter.begin() + 5),
              (Log{"CloseHandle(5)", "CloseHandle(2)", "CloseHandle(3)", "CloseHandle(7)"}));
    EXPECT_EQ(aAfter.back(), "WaitForExit(4242)");
}

const std::string kFullChunk(1024, 'f');

INSTANTIATE_TEST_SUITE_P(
    Runs, Outcome,
    testing::Values(
        OutcomeCase{"BrokenPipeAndStatusZero", {{"abc", 0}, {"", 109}}, true, 0, true, {"abc", "\r\n"}, nullptr},
        OutcomeCase{"ExitStatusThree", {{"abc", 0}, {"", 109}}, true, 3, false, {"abc", "\r\n"},
                    "tool exited with status 3"},
        OutcomeCase{"KilledBySignal", {{"abc", 0}, {"", 109}}, false, 9, false, {"abc", "\r\n"},
                    "tool was ended by signal 9"},
        // A host that ignores SIGCHLD: the pump's result alone counts.
        OutcomeCase{"StatusUnknownBrokenPipe", {{"abc", 0}, {"", 109}}, false, 0, true, {"abc", "\r\n"}, nullptr},
        OutcomeCase{"StatusUnknownReadError", {{"", 6}}, false, 0, false, {},
                    "reading the output of tool failed with error 6; its exit status could not be obtained"},
        OutcomeCase{"ReadErrorAndStatusThree", {{"", 6}}, true, 3, false, {}, "tool exited with status 3"},
        OutcomeCase{"NoOutputNoLineEnd", {{"", 109}}, true, 0, true, {}, nullptr},
        OutcomeCase{"OtherReadError", {{"abc", 0}, {"", 6}}, true, 0, false, {"abc", "\r\n"},
                    "reading the output of tool failed with error 6"},
        OutcomeCase{"NothingReadWithoutError", {{"", 0}}, true, 0, false, {},
                    "reading the output of tool failed with error 0"},
        OutcomeCase{"ChunksAsTheyCome",
                    {{kFullChunk, 0}, {"b", 0}, {"cd", 0}, {"", 109}},
                    true,
                    0,
                    true,
                    {kFullChunk, "b", "cd", "\r\n"},
                    nullptr}),
    caseName);

TEST_F(FakeRun, LauncherFailureSkipsPumpAndWaitAndClosesAllFive) {
    _Fake.failCall("RunShell", 1);
    FailureReport::clear();
    EXPECT_FALSE(_Executer.run("missing.exe", " x"));
    EXPECT_STREQ(FailureReport::text(), "cannot start missing.exe: refused by the fake");
    EXPECT_TRUE(_Chunks.empty());
    EXPECT_EQ(_Fake.calls("ReadFile"), 0);
    EXPECT_EQ(_Fake.calls("WaitForExit"), 0);
    EXPECT_EQ(_Fake.closed(), (std::vector<Handle>{1, 6, 5, 2, 3, 7, 4}));
    EXPECT_TRUE(_Fake.open().empty());
}

TEST_F(FakeRun, PipeFailureStartsNothing) {
    _Fake.failCall("CreatePipe", 1);
    FailureReport::clear();
    EXPECT_FALSE(_Executer.run("tool", " x"));
    EXPECT_STREQ(FailureReport::text(), "the pipes for tool cannot be made");
    EXPECT_EQ(_Fake.calls("RunShell"), 0);
    EXPECT_EQ(_Fake.calls("ReadFile"), 0);
    EXPECT_TRUE(_Chunks.empty());
    EXPECT_TRUE(_Fake.open().empty());
}

TEST_F(FakeRun, ThrowingCallbackClosesWaitsAndPassesTheExceptionOn) {
    _Fake.addRead("abc", 0);
    _Executer.setOnOutput([](std::string_view) { throw std::runtime_error("printer gone"); });
    EXPECT_THROW(_Executer.run("tool", " x"), std::runtime_error);
    EXPECT_TRUE(_Fake.open().empty());
    const Log& aLog = _Fake.log();
    ASSERT_GE(aLog.size(), 3u);
    EXPECT_EQ(Log(aLog.end() - 2, aLog.end()), (Log{"CloseHandle(4)", "WaitForExit(4242)"}));
    EXPECT_EQ(_Executer.handles(), Handles{});
}

TEST_F(FakeRun, WithoutACallbackChunksAreDiscarded) {
    _Fake.addRead("abc", 0);
    _Executer.setOnOutput(nullptr);
    EXPECT_TRUE(_Executer.run("tool", " x"));
    EXPECT_TRUE(_Executer.outputDone());
    EXPECT_TRUE(_Fake.open().empty());
}

struct CreateCase {
    const char* cName;
    const char* cFunction;
    int nCall;
    std::vector<Handle> aClosed;
    Handles aHandlesAfter;
    friend void PrintTo(const CreateCase& oCase, std::ostream* pStream) { *pStream << oCase.cName; }
};

class CreateFailure : public FakeRun, public testing::WithParamInterface<CreateCase> {};

TEST_P(CreateFailure, ClosesWhatWasMadeAndChangesOnlyClosedMembers) {
    const CreateCase& oCase = GetParam();
    _Executer.setHandles(kSentinels);
    _Fake.failCall(oCase.cFunction, oCase.nCall);

    EXPECT_FALSE(_Executer.createPipes());
    EXPECT_EQ(_Fake.closed(), oCase.aClosed);
    EXPECT_TRUE(_Fake.open().empty());
    EXPECT_EQ(_Executer.handles(), oCase.aHandlesAfter);
    _Executer.setHandles({});
}

// Handles are numbered as made: 1 and 2 the output pipe's read and write
// ends, 3 the error handle, 4 the kept read end, 5 and 6 the input pipe's
// read and write ends.
INSTANTIATE_TEST_SUITE_P(
    Calls, CreateFailure,
    testing::Values(CreateCase{"OutputPipe", "CreatePipe", 1, {}, kSentinels},
                    CreateCase{"ErrorHandle", "DuplicateHandle", 1, {1, 2}, kSentinels},
                    CreateCase{"KeptReadEnd", "DuplicateHandle", 2, {1, 2, 3}, kSentinels},
                    // The output pipe goes again: no handle may stay open.
                    CreateCase{"InputPipe", "CreatePipe", 2, {1, 2, 3, 4}, {901, 0, 0, 0, 905}},
                    CreateCase{"KeptWriteEnd", "DuplicateHandle", 3, {1, 5, 6, 2, 3, 4}, {901, 0, 0, 0, 905}}),
    caseName);

TEST_F(FakeRun, PipesGiveFiveHandlesThatTheDestroyOperationsClose) {
    ASSERT_TRUE(_Executer.createPipes());
    EXPECT_EQ(_Executer.handles(), (Handles{5, 2, 3, 4, 7}));
    EXPECT_EQ(_Fake.open(), (std::set<Handle>{2, 3, 4, 5, 7}));
    EXPECT_EQ(_Executer.getStandarHandlesForRunShell(), (std::array<Handle, 3>{5, 2, 3}));

    _Executer.destroyStandardHandles();
    EXPECT_EQ(_Fake.open(), (std::set<Handle>{4, 7}));
    _Executer.destroyPipes();
    EXPECT_TRUE(_Fake.open().empty());
    EXPECT_EQ(_Fake.closed(), (std::vector<Handle>{1, 6, 5, 2, 3, 4, 7}));
    EXPECT_EQ(_Executer.handles(), Handles{});

    // Cleared once closed: nothing is closed twice.
    _Executer.destroyStandardHandles();
    _Executer.destroyPipes();
    EXPECT_EQ(_Fake.calls("CloseHandle"), 7);
}

TEST_F(FakeRun, DestroyOperationsOnAFreshExecuterCloseNothing) {
    ExecuterProbe oFresh;
    oFresh.destroyStandardHandles();
    oFresh.destroyOutputHandles();
    oFresh.destroyInputHandle();
    EXPECT_EQ(_Fake.calls("CloseHandle"), 0);
}

TEST(ConsoleAppExecuterClass, IsBuiltOnceUnderItsName) {
    const ClassObject& oClass = ConsoleAppExecuter::CONSOLEAPPEXECUTER();
    EXPECT_EQ(oClass.name(), "ConsoleAppExecuter");
    EXPECT_EQ(&ConsoleAppExecuter::CONSOLEAPPEXECUTER(), &oClass);
    EXPECT_EQ(ClassRegistry::find("ConsoleAppExecuter"), &oClass);
}

TEST(ConsoleAppExecuterOnOutput, StartsAsADoNothingCallableAndStoresAnother) {
    ExecuterProbe oExecuter;
    ASSERT_TRUE(static_cast<bool>(oExecuter.getOnOutput()));
    EXPECT_NO_THROW(oExecuter.getOnOutput()("ignored"));
    EXPECT_FALSE(oExecuter.outputDone());

    std::string cSeen;
    oExecuter.setOnOutput([&cSeen](std::string_view cOutput) { cSeen += cOutput; });
    oExecuter.getOnOutput()("chunk");
    EXPECT_EQ(cSeen, "chunk");
}

}  // namespace
}  // namespace rtq::test
