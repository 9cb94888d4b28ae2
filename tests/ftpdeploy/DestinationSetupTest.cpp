// The destination found or made and the lock taken on it, or with -whatif
// only looked for: the calls, the lines, and what the run learns of it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CapturedStream.h"
#include "FakeSite.h"
#include "run/DestinationSetup.h"

namespace ftpdeploy {
namespace {

// Calls are spelled as FakeSite records them, with paths relative to the destination. "mkdir!" is
// makeNewFolder, which refuses a name that exists, and "mkdir" is makeFolder, which accepts one.
// The same strings key the scripted faults, so a letter's difference leaves a fault unused.
const std::string cMake = "mkdir! .ftpdeploy-lock";
const std::string cOwner = "write .ftpdeploy-lock/owner";
const std::string cNote =
    "note: -whatif has not checked that the server lets deployer create /site (a -dest from /"
    " starts at the server's root unless the server confines the account to its home; a"
    " relative one starts in the home)";

// One setup over a server of fnServer's making.
struct SetupRun {
    // The members are built in this order, and _Console is made from the two streams, so they must
    // stay declared before it.
    CapturedStream _Out;
    CapturedStream _Err;
    Console _Console{_Out.get(), _Err.get()};
    // Points into the connection that _Pool takes over, so the tests can still read its calls
    // after prepare().
    FakeSite* _Site = nullptr;
    std::unique_ptr<SitePool> _Pool;
    Options _Options;
    TemporaryNames _Names{"ab12cd34"};
    std::unique_ptr<SiteChanges> _Changes;
    std::unique_ptr<DestinationSetup> _Setup;

    // fnServer runs before the pool and the setup exist, so its folders and faults are in place
    // for the first call. Null leaves FakeSite's default, where the destination is there.
    SetupRun(bool bWhatIf, const std::function<void(FakeSite&)>& fnServer) {
        auto oFirst = std::make_unique<FakeSite>();
        _Site = oFirst.get();
        if (fnServer) {
            fnServer(*_Site);
        }
        // The site is moved away here, which is why _Site is taken beforehand. Sites from the
        // factory are plain ones: they don't get fnServer's script, and their calls don't show in
        // _Site.
        _Pool = std::make_unique<SitePool>(std::move(oFirst), 1,
                                           [] { return std::make_unique<FakeSite>(); }, _Console);
        _Options._WhatIf = bWhatIf;
        _Options._User = "deployer";
        _Options._Dest = "/site";
        _Options._LockWaitSeconds = 0;
        _Changes = std::make_unique<SiteChanges>(_Console, bWhatIf);
        _Setup = std::make_unique<DestinationSetup>(_Options, _Console, *_Pool, _Names, *_Changes,
                                                    "/site");
    }
};

// Each case gets a fresh SetupRun and compares the full call list in order, so an extra look at
// the server fails the test just as a missing one does.
TEST(DestinationSetupTest, FoundOrMadeUnderTheLockOrWithWhatIfOnlyLookedFor) {
    struct Case {
        const char* _Name;
        bool _WhatIf;
        std::function<void(FakeSite&)> _Server;
        std::vector<std::string> _Calls;
        bool _Existed;
        // Also true with -whatif for a destination that would be made, though the only call is
        // then a look.
        bool _Created;
        bool _Locked;
        // Not the same as _Locked: a -whatif run has no lock and still expects true. It is false
        // where the lock was tried and refused.
        bool _Alone;
        std::string _Out;
    };
    // The empty path is the destination itself, so clearing the set takes it away too.
    auto fnMissing = [](FakeSite& oSite) { oSite._Folders.clear(); };
    auto fnNoLock = [](FakeSite& oSite) {
        // The fault has to last, because the lock folder is tried up to three times in one run. A
        // fault used up by the first try would let the second succeed.
        oSite.fail(cMake, Outcome(Failure::Rejected, "server: 550 No"), true);
    };
    auto fnMissingParents = [](FakeSite& oSite) {
        oSite._Folders.clear();
        // FakeSite makes the destination without asking about its parents, so their absence is
        // scripted as a refusal of "mkdir! .". The plain "mkdir ." is another key and still works.
        oSite.fail("mkdir! .", Outcome(Failure::Rejected, "server: 550 No such folder"), true);
    };
    // Traced for "missing": the first lock folder gets a 550 because its parent, the empty path,
    // is no folder; "mkdir! ." adds that path; the second try at the lock folder then succeeds and
    // the owner file is written.
    const std::vector<Case> aCases{
        {"-whatif, there", true, nullptr, {"hasfolder ."}, true, false, false, true, ""},
        {"-whatif, missing", true, fnMissing, {"hasfolder ."}, false, true, false, true,
         "would create folder /site\n" + cNote + "\n"},
        {"there", false, nullptr, {cMake, cOwner}, true, false, true, true, ""},
        // The lock cannot be made where there is no destination: the destination made at
        // once, with no look for either, then the lock.
        {"missing", false, fnMissing, {cMake, "mkdir! .", cMake, cOwner}, false, true, true, true,
         "created folder /site\n"},
        // Its parents missing too: looked for, then made with them.
        {"missing with its parents", false, fnMissingParents,
         {cMake, "mkdir! .", "hasfolder .ftpdeploy-lock", "hasfolder .", "mkdir .", cMake, cOwner},
         false, true, true, true, "created folder /site\n"},
        // Made for the lock, which it then refuses.
        {"missing, no lock allowed", false,
         [&](FakeSite& oSite) {
             // One changes the folders and the other the faults, so both hold: the destination can
             // be made, but all three tries at the lock folder are refused, and the destination
             // still counts as created.
             fnMissing(oSite);
             fnNoLock(oSite);
         },
         {cMake, "mkdir! .", cMake, "hasfolder .ftpdeploy-lock", "hasfolder .", cMake,
          "hasfolder .ftpdeploy-lock"},
         false, true, false, false,
         "created folder /site\nwarning: cannot lock the destination, going on without the lock:"
         " cannot make /site/.ftpdeploy-lock (server: 550 No)\n"},
        {"there, no lock allowed", false, fnNoLock,
         {cMake, "mkdir! .", "hasfolder .ftpdeploy-lock", "hasfolder .", cMake,
          "hasfolder .ftpdeploy-lock"},
         true, false, false, false,
         "warning: cannot lock the destination, going on without the lock: cannot make"
         " /site/.ftpdeploy-lock (server: 550 No)\n"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        SetupRun oRun(oCase._WhatIf, oCase._Server);
        DestinationSetup& oSetup = *oRun._Setup;
        // True in the failing cases of the last test as well, so the result alone doesn't tell
        // whether the destination is usable; failure() and stop() do.
        EXPECT_TRUE(oSetup.prepare());
        EXPECT_EQ(oRun._Site->_Calls, oCase._Calls);
        EXPECT_EQ(oSetup.existed(), oCase._Existed);
        EXPECT_EQ(oSetup.created(), oCase._Created);
        EXPECT_EQ(oSetup.failure(), Failure::None);
        EXPECT_TRUE(oSetup.stop().ok());
        // lock() may be null, so the pointer is tested before taken().
        EXPECT_EQ(oSetup.lock() != nullptr && oSetup.lock()->taken(), oCase._Locked);
        EXPECT_EQ(oSetup.alone(), oCase._Alone);
        // False even in the cases where this run has taken the lock, so it must not be read as "we
        // have the lock".
        EXPECT_FALSE(oSetup.lockHeld());
        // The warning about going on without the lock is expected here, on the output stream, and
        // the error stream stays empty.
        EXPECT_EQ(oRun._Out.text(), oCase._Out);
        EXPECT_EQ(oRun._Err.text(), "");
    }
}

// Two first publishes at once: the other run makes the destination between this
// run's refused lock folder and its own try, and its lock is not in it yet.
TEST(DestinationSetupTest, ADestinationAnotherRunMadeMeanwhileIsLockedAllTheSame) {
    SetupRun oRun(false, [](FakeSite& oSite) {
        oSite._Folders.clear();
        // The hook runs inside FakeSite::call(), before makeNewFolder looks at the folders. The
        // destination thus appears just in time for "mkdir! ." to be refused with "File exists".
        oSite._OnCall = [&oSite](const std::string& cCall) {
            if (cCall == "mkdir! .") {
                oSite._Folders.insert("");
            }
        };
    });
    DestinationSetup& oSetup = *oRun._Setup;
    EXPECT_TRUE(oSetup.prepare());
    // After that refusal the two looks find no lock folder but a destination, so the lock is tried
    // once more instead of the destination being made with "mkdir .".
    EXPECT_EQ(oRun._Site->_Calls,
              (std::vector<std::string>{cMake, "mkdir! .", "hasfolder .ftpdeploy-lock",
                                        "hasfolder .", cMake, cOwner}));
    EXPECT_TRUE(oSetup.lock() != nullptr && oSetup.lock()->taken());
    // The folder is the other run's work, so it counts as found and no "created folder" line is
    // printed.
    EXPECT_TRUE(oSetup.existed());
    EXPECT_FALSE(oSetup.created());
    EXPECT_EQ(oRun._Out.text(), "");
    EXPECT_EQ(oRun._Err.text(), "");
}

// Two results are kept apart: failure() is what became of the destination, stop() is what must end
// the whole run. A refusal sets only the first; a break sets stop(), and failure() too when it
// came while looking with -whatif.
TEST(DestinationSetupTest, ABrokenConnectionStopsTheRunARefusalOnlyFailsTheDestination) {
    struct Case {
        const char* _Name;
        bool _WhatIf;
        // The calls that end so, every time.
        std::vector<std::string> _Calls;
        Failure _Failure;
        // What the destination ends with, and what the run must stop for.
        Failure _Destination;
        // When the connection breaks on the way to the lock, even during "mkdir! .", the break is
        // reported as a lock error and _Destination stays None.
        Failure _Stop;
        std::string _Err;
    };
    const std::vector<Case> aCases{
        {"-whatif, looking breaks", true, {"hasfolder ."}, Failure::Broken, Failure::Broken,
         Failure::Broken, "error: folder /site: the connection broke\n"},
        {"-whatif, looking refused", true, {"hasfolder ."}, Failure::Rejected, Failure::Rejected,
         Failure::None, "error: folder /site: server: 550 No\n"},
        {"taking the lock breaks", false, {cMake}, Failure::Broken, Failure::None, Failure::Broken,
         "error: cannot lock the destination: the connection broke\n"},
        {"making the destination refused", false, {"mkdir! .", "mkdir ."}, Failure::Rejected, Failure::Rejected,
         Failure::None, "error: cannot create folder /site: server: 550 No\n"},
        {"making the destination for the lock breaks", false, {"mkdir! ."}, Failure::Broken,
         Failure::None, Failure::Broken,
         "error: cannot lock the destination: the connection broke\n"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        SetupRun oRun(oCase._WhatIf, [&](FakeSite& oSite) {
            // With the destination gone, the first lock folder is refused by itself, which is what
            // leads the run on to "mkdir! .".
            oSite._Folders.clear();
            // The refused case needs both "mkdir! ." and "mkdir .": with only the first refused,
            // the second would make the destination after all.
            for (const std::string& cCall : oCase._Calls) {
                oSite.fail(cCall,
                           Outcome(oCase._Failure, oCase._Failure == Failure::Rejected
                                                       ? "server: 550 No"
                                                       : "the connection broke"),
                           true);
            }
        });
        DestinationSetup& oSetup = *oRun._Setup;
        EXPECT_TRUE(oSetup.prepare());
        EXPECT_EQ(oSetup.failure(), oCase._Destination);
        EXPECT_EQ(oSetup.stop().failure(), oCase._Stop);
        EXPECT_FALSE(oSetup.created());
        EXPECT_FALSE(oSetup.lock() != nullptr && oSetup.lock()->taken());
        EXPECT_EQ(oRun._Err.text(), oCase._Err);
        EXPECT_EQ(oRun._Out.text(), "");
    }
}

}  // namespace
}  // namespace ftpdeploy
