// The end of a run: which failure decides the exit status, and the lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CapturedStream.h"
#include "cli/ExitCode.h"
#include "run/Reporter.h"

namespace ftpdeploy {
namespace {

// Plays the end of a run on a Reporter and compares its exit status and its two output streams.
// endWith names the cause of the stop first, then counts the failures one by one, and only then
// lets finish print the summary and give the status. One test runs a table of failures to fix
// which of them wins, the other fills RunCounts to fix the wording.
struct Ending {
    int _Code = 0;
    std::string _Out;
    std::string _Err;
};

Ending endWith(const std::vector<Failure>& aFailures, Failure nStop, const RunCounts& oCounts,
               bool bWhatIf = false) {
    CapturedStream oOut;
    CapturedStream oErr;
    Ending oEnding;
    {
        // The console and the reporter end with this block, so the streams are read only after
        // both are gone.
        Console oConsole(oOut.get(), oErr.get());
        Reporter oReporter(oConsole, "web01", "web01 /site", bWhatIf);
        oReporter.stoppedBy(nStop, "reset by peer");
        for (Failure nFailure : aFailures) {
            oReporter.count(nFailure);
        }
        // 1.25 lies exactly between two tenths and is printed as 1.2, which the expected lines
        // below rely on.
        oEnding._Code = oReporter.finish(oCounts, 1.25, 0);
        EXPECT_EQ(oEnding._Code, oReporter.code());
    }
    oEnding._Out = oOut.text();
    oEnding._Err = oErr.text();
    return oEnding;
}

TEST(Reporter, TheGravestFailureDecidesTheExitStatus) {
    struct Case {
        std::vector<Failure> _Failures;
        Failure _Stop;
        int _Code;
    };
    // The order of the failures does not matter, only their rank: Local before Rejected still
    // gives WriteFailure, and Tls before Rejected gives TlsFailure. A stop counts as well, so
    // files that were merely NotTried take the status of what stopped the run, here Tls.
    const std::vector<Case> aCases{
        {{}, Failure::None, Published},
        {{Failure::Rejected}, Failure::None, WriteFailure},
        {{Failure::Local, Failure::Rejected}, Failure::None, WriteFailure},
        {{Failure::Rejected, Failure::Broken}, Failure::Broken, Unreachable},
        {{Failure::Rejected, Failure::NotTried}, Failure::Login, LoginRefused},
        {{Failure::NotTried}, Failure::Tls, TlsFailure},
        {{Failure::NotTried}, Failure::NotTried, Unreachable},
        {{Failure::NoTls, Failure::Login}, Failure::None, LoginRefused},
        {{Failure::Tls, Failure::Rejected}, Failure::None, TlsFailure},
    };
    for (std::size_t nCase = 0; nCase < aCases.size(); ++nCase) {
        Ending oEnding = endWith(aCases[nCase]._Failures, aCases[nCase]._Stop, RunCounts());
        EXPECT_EQ(oEnding._Code, aCases[nCase]._Code) << "case " << nCase;
    }
}

TEST(Reporter, SaysWhatWasSentRemovedAndWhatFailed) {
    RunCounts oCounts;
    oCounts._Files = 4;
    oCounts._Sent = 2;
    oCounts._SentBytes = 2048;
    oCounts._Unchanged = 1;
    oCounts._FailedFiles = 1;
    oCounts._Other = 1;
    oCounts._Removed = 3;
    // Two failures go in, one for the failed file and one for the other item. The summary still
    // goes to the output, and only the line on what failed to the error stream.
    Ending oEnding = endWith({Failure::Rejected, Failure::Rejected}, Failure::None, oCounts);
    EXPECT_EQ(oEnding._Out, "sent 2 files (2.0 KiB, 2048 bytes), 1 unchanged, 1 failed, 3 removed,"
                            " in 1.2 s\n");
    EXPECT_EQ(oEnding._Err, "ftpdeploy: not everything could be written: 1 file and 0 folders,"
                            " 1 other failed (see above)\n");

    oCounts = RunCounts();
    oCounts._ToSend = 1;
    oCounts._BytesToSend = 5;
    // A preview reads _ToSend and _BytesToSend, not _Sent and _SentBytes, which stay 0 here.
    oEnding = endWith({}, Failure::None, oCounts, true);
    EXPECT_EQ(oEnding._Out, "whatif: 1 file (5 B) would be sent, 0 unchanged; nothing was sent,"
                            " in 1.2 s\nftpdeploy: previewed web01 /site\n");
    oCounts._Removed = 2;
    oEnding = endWith({}, Failure::None, oCounts, true);
    // The part on removals appears only when there are some: the line above, with _Removed at 0,
    // has none.
    EXPECT_NE(oEnding._Out.find(", 0 unchanged, 2 would be removed; nothing"), std::string::npos);
}

}  // namespace
}  // namespace ftpdeploy
