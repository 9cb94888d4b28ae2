// Cancelling deployments through the C interface, in this process: from
// another thread, from the printer, between platforms, and with no run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "DeploymentFixture.h"

namespace rtq {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ProgramRun;

using Cancel = test::TwoPlatformDeployment;

// Runs a deployment of two platforms, one and two, through the library's C interface and checks
// how far cancel() lets it get. The cancel comes from a second thread that watches the tool's log,
// from inside the printer callback, or while nothing runs. The outcome is read from the return
// value, lastFailure, the collected text and the logged starts. Tool behaviour is set through
// environment variables of this process, so they must be set before a run and reset after it.
TEST_F(Cancel, FromAnotherThreadEndsAToolThatPrintsAndOneThatIsSilent) {
    for (const std::string cOutput : {"working", ""}) {
        // Without this the second pass would find the first pass's start in the log, cancel too
        // early and count two starts.
        std::filesystem::remove(_Log);
        std::thread oCanceller([this] {
            if (waitForToolStart() > 0) {
                // The log shows just that the tool has started; the pause gives its text time to
                // reach the printer, where the output check expects it.
                std::this_thread::sleep_for(100ms);
                library().cancel();
            }
        });
        const auto tStart = Clock::now();
        LibraryRun oRun = runThroughLibrary(waitingTool(cOutput));
        const auto tTaken = Clock::now() - tStart;
        // A std::thread still joinable at its destruction ends the process, so the join comes
        // before the next pass.
        oCanceller.join();
        EXPECT_FALSE(oRun.bDone) << cOutput;
        EXPECT_EQ(oRun.cReport, "one: cancelled");
        EXPECT_LT(tTaken, 10s) << "the tool would have waited 20 s";
        // The closing line break follows a tool that printed; the silent one leaves the load line
        // alone.
        EXPECT_EQ(oRun.cOutput, loadLine("one") + cOutput + (cOutput.empty() ? "" : "\r\n")) << cOutput;
        EXPECT_EQ(starts().size(), 1u) << "no further platform";
    }
}

// A printer that calls cOnText when a text begins with cTrigger.
struct TriggerPrinter {
    std::string cOutput;
    std::string cTrigger;
    std::function<void()> oOnText;
    static void RTQ_CALL output(void* pContext, const char* cText, size_t nLength) {
        auto* pPrinter = static_cast<TriggerPrinter*>(pContext);
        pPrinter->cOutput.append(cText, nLength);
        // Matches the start of a single chunk, not of the collected text, and calls back while run
        // is still on the stack.
        if (std::string_view(cText, nLength).starts_with(pPrinter->cTrigger)) {
            pPrinter->oOnText();
        }
    }
};

TEST_F(Cancel, FromThePrinterWhileTheToolRuns) {
    ProgramRun::setVariable("PATH", _Path);
    ProgramRun::setVariable("RTQ_STANDIN_LOG", _Log);
    // Set by hand because runThroughLibrary brings its own printer. Each entry is split at its
    // first '='.
    for (const std::string& cEntry : waitingTool("working")) {
        ProgramRun::setVariable(cEntry.substr(0, cEntry.find('=')), cEntry.substr(cEntry.find('=') + 1));
    }
    TriggerPrinter oPrinter{"", "working", [] { library().cancel(); }};
    rtq_printer oCPrinter{&oPrinter, TriggerPrinter::output};
    const auto tStart = Clock::now();
    EXPECT_EQ(library().run(_Base.c_str(), "Shop.Project", nullptr, &oCPrinter), 0);
    EXPECT_LT(Clock::now() - tStart, 10s);
    EXPECT_STREQ(library().lastFailure(), "one: cancelled");
    EXPECT_EQ(oPrinter.cOutput, loadLine("one") + "working\r\n");
    // A wait left set would hold up tools started by later tests in this process.
    for (const char* cName : {"RTQ_STANDIN_WAIT", "RTQ_STANDIN_OUTPUT", "RTQ_STANDIN_AFTER", "RTQ_STANDIN_LOG"}) {
        ProgramRun::setVariable(cName, "");
    }
}

TEST_F(Cancel, BetweenTwoPlatformsStartsNoFurtherTool) {
    ProgramRun::setVariable("PATH", _Path);
    ProgramRun::setVariable("RTQ_STANDIN_LOG", _Log);
    ProgramRun::setVariable("RTQ_STANDIN_OUTPUT", "done");
    // The load line of two is printed before its tool starts, so the cancel lands after one has
    // finished and is reported under two.
    TriggerPrinter oPrinter{"", loadLine("two"), [] { library().cancel(); }};
    rtq_printer oCPrinter{&oPrinter, TriggerPrinter::output};
    EXPECT_EQ(library().run(_Base.c_str(), "Shop.Project", nullptr, &oCPrinter), 0);
    EXPECT_STREQ(library().lastFailure(), "two: cancelled");
    EXPECT_EQ(oPrinter.cOutput, loadLine("one") + "done\r\n" + loadLine("two"));
    EXPECT_EQ(starts().size(), 1u);
    ProgramRun::setVariable("RTQ_STANDIN_OUTPUT", "");
    ProgramRun::setVariable("RTQ_STANDIN_LOG", "");
}

TEST_F(Cancel, WithNoRunInProgressChangesNothing) {
    // A cancel without a run must not be kept for the next one: both platforms still run below.
    library().cancel();
    library().cancel();
    LibraryRun oRun = runThroughLibrary({"RTQ_STANDIN_OUTPUT=done"});
    EXPECT_TRUE(oRun.bDone) << *oRun.cReport;
    EXPECT_EQ(oRun.cOutput, loadLine("one") + "done\r\n" + loadLine("two") + "done\r\n");
    EXPECT_EQ(starts().size(), 2u);
}

TEST_F(Cancel, OnlyRunsInProgressEndOnOtherThreads) {
    // One run waits in its tool; a run that begins after the cancel is not
    // touched by it.
    std::thread oCanceller([this] {
        if (waitForToolStart() > 0) {
            library().cancel();
        }
    });
    LibraryRun oFirst = runThroughLibrary(waitingTool("working"));
    // Makes sure the cancel is over before the second run begins.
    oCanceller.join();
    EXPECT_EQ(oFirst.cReport, "one: cancelled");
    LibraryRun oSecond = runThroughLibrary({"RTQ_STANDIN_OUTPUT=done"});
    EXPECT_TRUE(oSecond.bDone);
}

}  // namespace
}  // namespace rtq
