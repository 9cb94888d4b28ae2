// The destination lock over a site in memory: taken, waited for, taken
// over, refused, broken, released; the calls it makes and its lines.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "CapturedStream.h"
#include "FakeSite.h"
#include "platform/ThisProcess.h"
#include "run/DestinationLock.h"

namespace ftpdeploy {
namespace {

const std::string cLock = ".ftpdeploy-lock";
const std::string cOwner = ".ftpdeploy-lock/owner";
const std::string cStale = ".ftpdeploy-lock-stale-ab12cd34";
const std::string cRefusal = "server: 550 Permission denied";
// Above any process id a Linux kernel gives out.
constexpr long nNoProcess = 99999999;

std::vector<std::string> joined(std::vector<std::string> aFirst,
                                const std::vector<std::string>& aThen) {
    aFirst.insert(aFirst.end(), aThen.begin(), aThen.end());
    return aFirst;
}

// The lock's own clock: std::time() reads a coarser one on Linux, which can
// be a second behind it just after a second begins.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LockOwner ownerOf(const std::string& cHost, long nProcess, const std::string& cRun,
                  std::int64_t nTime) {
    LockOwner oOwner;
    oOwner._Host = cHost;
    oOwner._ProcessId = nProcess;
    oOwner._RunId = cRun;
    oOwner._Time = nTime;
    return oOwner;
}

const std::string cProbe = ".ftpdeploy-tmp-ab12cd34-1";
// What judging another run's lock by the server's clock costs: its owner
// file's time, and once the server's time now, from a file written to it.
const std::vector<std::string> aJudged = {"inspect " + cOwner, "write " + cProbe,
                                          "inspect " + cProbe, "remove " + cProbe};

// One run's lock on the destination /site, on a steady clock of its own
// that only its pauses move on.
struct LockRun {
    CapturedStream _Out;
    CapturedStream _Err;
    Console _Console{_Out.get(), _Err.get()};
    FakeSite _Site;
    DestinationLock _Lock{"/site", "ab12cd34", _Console};
    Outcome _Failure;
    std::chrono::steady_clock::time_point _Now{std::chrono::hours(1000)};
    std::chrono::steady_clock::time_point _Start = _Now;

    LockRun() {
        DestinationLock::Clock oClock;
        oClock._Now = [this] { return _Now; };
        oClock._Sleep = [this](std::chrono::milliseconds oPause) { _Now += oPause; };
        _Lock.setClock(oClock);
    }
    // Seconds the lock waited on its clock.
    double waited() const { return std::chrono::duration<double>(_Now - _Start).count(); }

    DestinationLock::Result take(int nWaitSeconds) {
        return _Lock.take(_Site, nWaitSeconds, _Failure);
    }
    // The server wrote the owner file nServerAge seconds ago by its own clock.
    void heldBy(const LockOwner& oOwner, std::int64_t nServerAge) {
        _Site.folder(cLock);
        _Site.text(cOwner, oOwner.text(), _Site._ServerTime - nServerAge);
    }
    // Its text and the server agree on its age.
    void heldBy(const LockOwner& oOwner) { heldBy(oOwner, now() - oOwner._Time); }
    // The owner the lock's file names now.
    LockOwner owner() const {
        LockOwner oOwner;
        auto oFile = _Site._Files.find(cOwner);
        EXPECT_NE(oFile, _Site._Files.end());
        if (oFile != _Site._Files.end()) {
            EXPECT_TRUE(oOwner.parse(oFile->second._Content)) << oFile->second._Content;
        }
        return oOwner;
    }
    std::string out() const { return _Out.text(); }
    std::string err() const { return _Err.text(); }
};

TEST(DestinationLockTest, TakenOnAFreeDestinationAndReleasedWithNothingLeft) {
    LockRun oRun;
    std::int64_t nBefore = now();
    ASSERT_EQ(oRun.take(0), DestinationLock::Result::Taken);
    EXPECT_TRUE(oRun._Lock.taken());
    EXPECT_EQ(oRun._Lock.folder(), "/site/.ftpdeploy-lock");
    EXPECT_EQ(oRun._Site._Calls, (std::vector<std::string>{"mkdir! " + cLock, "write " + cOwner}));
    LockOwner oOwner = oRun.owner();
    EXPECT_EQ(oOwner._Host, ThisProcess::name());
    EXPECT_EQ(oOwner._ProcessId, ThisProcess::processId());
    EXPECT_EQ(oOwner._RunId, "ab12cd34");
    EXPECT_GE(oOwner._Time, nBefore);
    EXPECT_LE(oOwner._Time, now());

    oRun._Site._Calls.clear();
    oRun._Lock.release(oRun._Site);
    EXPECT_FALSE(oRun._Lock.taken());
    EXPECT_EQ(oRun._Site._Calls, (std::vector<std::string>{"remove " + cOwner, "rmdir " + cLock}));
    EXPECT_TRUE(oRun._Site._Files.empty());
    EXPECT_EQ(oRun._Site._Folders, (std::set<std::string>{""}));
    // Once released, it is not released again.
    oRun._Lock.release(oRun._Site);
    EXPECT_EQ(oRun._Site._Calls.size(), 2u);
    EXPECT_EQ(oRun.out() + oRun.err(), "");
}

TEST(DestinationLockTest, ALiveOwnersLockIsWaitedForAndLeftAsItIs) {
    // Another host's run, and a run of this very process (which runs).
    for (const LockOwner& oHolder :
         {ownerOf("elsewhere", 4242, "ll00ll00", now() - 60),
          ownerOf(ThisProcess::name(), ThisProcess::processId(), "ll11ll11", now() - 60)}) {
        LockRun oRun;
        oRun.heldBy(oHolder);
        EXPECT_EQ(oRun.take(1), DestinationLock::Result::Held) << oHolder._Host;
        EXPECT_GE(oRun.waited(), 0.9);
        EXPECT_LT(oRun.waited(), 5.0);
        EXPECT_FALSE(oRun._Lock.taken());
        EXPECT_EQ(oRun._Lock.holder(), oHolder.describe());
        EXPECT_EQ(oRun.out(),
                  "the destination is locked by " + oHolder.describe() + ": waiting up to 1 s\n");
        EXPECT_EQ(oRun._Site._Files.at(cOwner)._Content, oHolder.text());
        // The server's time is learnt once, however long the wait.
        std::vector<std::string> aFirst(oRun._Site._Calls.begin(), oRun._Site._Calls.begin() + 7);
        EXPECT_EQ(aFirst, (std::vector<std::string>{"mkdir! " + cLock, "hasfolder " + cLock,
                                                    "read " + cOwner, aJudged[0], aJudged[1],
                                                    aJudged[2], aJudged[3]}));
        oRun._Site._Calls.erase(oRun._Site._Calls.begin() + 3, oRun._Site._Calls.begin() + 7);
        for (const std::string& cCall : oRun._Site._Calls) {
            EXPECT_TRUE(cCall == "mkdir! " + cLock || cCall == "hasfolder " + cLock ||
                        cCall == "read " + cOwner || cCall == "inspect " + cOwner)
                << cCall;
        }
        // Not ours: a release touches nothing.
        std::size_t nCalls = oRun._Site._Calls.size();
        oRun._Lock.release(oRun._Site);
        EXPECT_EQ(oRun._Site._Calls.size(), nCalls);
    }
}

TEST(DestinationLockTest, AStaleOrDeadOwnersLockIsTakenOverWithItsLine) {
    struct Case {
        LockOwner _Holder;
        std::string _Reason;
    };
    const std::vector<Case> aCases{
        {ownerOf("elsewhere", 4242, "zz00zz00", now() - 3 * 60 * 60), "it is older than 2 hours"},
        {ownerOf(ThisProcess::name(), nNoProcess, "dd00dd00", now() - 60),
         "that process no longer runs on this host"},
    };
    for (const Case& oCase : aCases) {
        LockRun oRun;
        oRun.heldBy(oCase._Holder);
        ASSERT_EQ(oRun.take(0), DestinationLock::Result::Taken) << oCase._Reason;
        EXPECT_EQ(oRun.out(), "taking over the lock /site/.ftpdeploy-lock of " +
                                  oCase._Holder.describe() + ": " + oCase._Reason + "\n");
        // Renamed aside first, so that of two runs only one takes it over; a
        // dead process needs no clock.
        std::vector<std::string> aLook{"mkdir! " + cLock, "hasfolder " + cLock, "read " + cOwner};
        if (oCase._Holder._Host != ThisProcess::name()) {
            aLook.insert(aLook.end(), aJudged.begin(), aJudged.end());
        }
        EXPECT_EQ(oRun._Site._Calls,
                  joined(aLook, {"rename " + cLock + " " + cStale, "remove " + cStale + "/owner",
                                 "rmdir " + cStale, "mkdir! " + cLock, "write " + cOwner}));
        EXPECT_EQ(oRun.owner()._RunId, "ab12cd34");
        EXPECT_EQ(oRun._Site._Folders, (std::set<std::string>{"", cLock}));
        EXPECT_EQ(oRun._Site._Files.size(), 1u);
    }
}

TEST(DestinationLockTest, TheServersClockJudgesTheAgeWhateverTheHoldersClockSaid) {
    struct Case {
        const char* _Name;
        std::int64_t _TextAge;    // by the time in the owner file's text
        std::int64_t _ServerAge;  // by the server's time of the file
        std::int64_t _Stale;
        bool _TakenOver;
    };
    const std::vector<Case> aCases{
        {"a holder's clock behind: fresh on the server", 3 * 60 * 60, 60, DestinationLock::nStaleSeconds, false},
        {"a holder's clock ahead: old on the server", 60, 3 * 60 * 60, DestinationLock::nStaleSeconds, true},
        {"refreshed within a shortened age", 3 * 60 * 60, 5, 8, false},
        {"not refreshed within it", 3, 9, 8, true},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        LockRun oRun;
        oRun._Lock.setStaleSeconds(oCase._Stale);
        // The server's clock and this host's differ by a day: neither matters.
        oRun._Site._ServerTime = now() + 24 * 60 * 60;
        oRun.heldBy(ownerOf("elsewhere", 4242, "ll00ll00", now() - oCase._TextAge), oCase._ServerAge);
        DestinationLock::Result nResult = oRun.take(0);
        EXPECT_EQ(nResult == DestinationLock::Result::Taken, oCase._TakenOver) << oRun.out();
        EXPECT_EQ(oRun.out().find("taking over") != std::string::npos, oCase._TakenOver) << oRun.out();
        EXPECT_EQ(oRun._Site._Files.count(cProbe), 0u);
    }
    // A server that gives no time: the holder's text against this host's clock.
    LockRun oRun;
    oRun._Site.fail("write " + cProbe, Outcome(Failure::Rejected, cRefusal));
    LockOwner oOld = ownerOf("elsewhere", 4242, "zz00zz00", now() - 3 * 60 * 60);
    oRun.heldBy(oOld, 60);
    ASSERT_EQ(oRun.take(0), DestinationLock::Result::Taken);
    EXPECT_EQ(oRun.out(), "taking over the lock /site/.ftpdeploy-lock of " + oOld.describe() +
                              ": it is older than 2 hours by this host's clock\n");
}

TEST(DestinationLockTest, TheHolderWritesItsOwnerFileAgainOncePerPeriodBetweenRequests) {
    LockRun oRun;
    oRun._Lock.setStaleSeconds(20);
    oRun._Lock.refresh(oRun._Site);
    EXPECT_TRUE(oRun._Site._Calls.empty()) << "not taken yet";
    ASSERT_EQ(oRun.take(0), DestinationLock::Result::Taken);
    std::string cText = oRun._Site._Files.at(cOwner)._Content;
    oRun._Site._Calls.clear();
    EXPECT_FALSE(oRun._Lock.overdue(1.5));
    oRun._Now += std::chrono::milliseconds(7600);
    EXPECT_TRUE(oRun._Lock.overdue(1.5));
    oRun._Now -= std::chrono::milliseconds(7600);
    // A quarter of the age: every 5 s.
    for (int nSecond = 0; nSecond < 12; ++nSecond) {
        oRun._Site._ServerTime += 1;
        oRun._Now += std::chrono::seconds(1);
        oRun._Lock.refresh(oRun._Site);
    }
    EXPECT_EQ(oRun._Site._Calls, (std::vector<std::string>{"write " + cOwner, "write " + cOwner}));
    EXPECT_EQ(oRun._Site._Files.at(cOwner)._Content, cText);
    EXPECT_EQ(oRun._Site._Files.at(cOwner)._Time, oRun._Site._ServerTime - 2);
    // A refused write is tried again at the next call.
    oRun._Now += std::chrono::seconds(5);
    oRun._Site.fail("write " + cOwner, Outcome(Failure::Broken, "the connection broke"));
    oRun._Lock.refresh(oRun._Site);
    oRun._Lock.refresh(oRun._Site);
    EXPECT_EQ(oRun._Site._Calls.size(), 4u);
    // Released: never written again.
    oRun._Lock.release(oRun._Site);
    oRun._Site._Calls.clear();
    oRun._Now += std::chrono::hours(1);
    oRun._Lock.refresh(oRun._Site);
    EXPECT_TRUE(oRun._Site._Calls.empty());
    EXPECT_EQ(oRun._Site._Files.count(cOwner), 0u);
    EXPECT_FALSE(oRun._Lock.overdue(1.5));
}

TEST(DestinationLockTest, AServerThatRenamesNoFolderHasTheOldLockRemovedInPlace) {
    LockRun oRun;
    oRun.heldBy(ownerOf("elsewhere", 4242, "zz00zz00", now() - 3 * 60 * 60));
    oRun._Site.fail("rename " + cLock + " " + cStale, Outcome(Failure::Rejected, cRefusal));
    ASSERT_EQ(oRun.take(0), DestinationLock::Result::Taken);
    // After the look at it: mkdir!, hasfolder, read and the judging of its age.
    EXPECT_EQ(std::vector<std::string>(oRun._Site._Calls.begin() + 7, oRun._Site._Calls.end()),
              (std::vector<std::string>{"rename " + cLock + " " + cStale, "remove " + cOwner,
                                        "rmdir " + cLock, "mkdir! " + cLock, "write " + cOwner}));
    EXPECT_EQ(oRun.owner()._RunId, "ab12cd34");
}

TEST(DestinationLockTest, AnOldLockTheServerKeepsEndsInUnavailableAfterTwoTakeOvers) {
    LockRun oRun;
    LockOwner oHolder = ownerOf("elsewhere", 4242, "zz00zz00", now() - 3 * 60 * 60);
    oRun.heldBy(oHolder);
    oRun._Site.fail("rename " + cLock + " " + cStale, Outcome(Failure::Rejected, cRefusal), true);
    oRun._Site.fail("remove " + cOwner, Outcome(Failure::Rejected, cRefusal), true);
    EXPECT_EQ(oRun.take(0), DestinationLock::Result::Unavailable);
    EXPECT_EQ(oRun._Failure.failure(), Failure::Rejected);
    EXPECT_EQ(oRun._Failure.message(), "cannot remove the old lock /site/.ftpdeploy-lock");
    std::string cLine = "taking over the lock /site/.ftpdeploy-lock of " + oHolder.describe() +
                        ": it is older than 2 hours\n";
    EXPECT_EQ(oRun.out(), cLine + cLine);
    EXPECT_EQ(oRun._Site._Files.at(cOwner)._Content, oHolder.text());
}

TEST(DestinationLockTest, ALockWithoutOwnerIsWaitedForBeyondAZeroWait) {
    // The other run made the folder and gives it up before it names itself.
    LockRun oRun;
    oRun._Site.folder(cLock);
    int nTries = 0;
    oRun._Site._OnCall = [&](const std::string& cCall) {
        if (cCall == "mkdir! " + cLock && ++nTries == 3) {
            oRun._Site._Folders.erase(cLock);
        }
    };
    ASSERT_EQ(oRun.take(0), DestinationLock::Result::Taken);
    EXPECT_GE(oRun.waited(), 0.4);
    EXPECT_LT(oRun.waited(), double(DestinationLock::nOwnerlessSeconds));
    EXPECT_EQ(oRun.out(),
              "the destination is locked by a run that has not yet named itself in "
              "/site/.ftpdeploy-lock/owner: waiting up to 0 s\n");
    EXPECT_EQ(oRun._Site._Calls,
              (std::vector<std::string>{"mkdir! " + cLock, "hasfolder " + cLock, "read " + cOwner,
                                        "mkdir! " + cLock, "hasfolder " + cLock, "read " + cOwner,
                                        "mkdir! " + cLock, "write " + cOwner}));
}

TEST(DestinationLockTest, AFolderTheServerRefusesLeavesTheRunUnlocked) {
    // No lock there, yet none can be made.
    LockRun oRun;
    oRun._Site.fail("mkdir! " + cLock, Outcome(Failure::Rejected, cRefusal), true);
    EXPECT_EQ(oRun.take(60), DestinationLock::Result::Unavailable);
    EXPECT_EQ(oRun._Failure.failure(), Failure::Rejected);
    EXPECT_EQ(oRun._Failure.message(),
              "cannot make /site/.ftpdeploy-lock (server: 550 Permission denied)");
    EXPECT_FALSE(oRun._Lock.taken());
    EXPECT_EQ(oRun.out(), "");

    // The folder is made, its owner file refused: the folder goes again.
    LockRun oWrite;
    oWrite._Site.fail("write " + cOwner, Outcome(Failure::Rejected, cRefusal));
    EXPECT_EQ(oWrite.take(60), DestinationLock::Result::Unavailable);
    EXPECT_EQ(oWrite._Failure.message(), cRefusal);
    EXPECT_EQ(oWrite._Site._Calls,
              (std::vector<std::string>{"mkdir! " + cLock, "write " + cOwner, "remove " + cOwner,
                                        "rmdir " + cLock}));
    EXPECT_EQ(oWrite._Site._Folders, (std::set<std::string>{""}));
}

TEST(DestinationLockTest, ABrokenConnectionEndsTheTakeAtOnce) {
    struct Case {
        std::string _Call;
        // Who holds the lock before: no one, a live run, a stale one, a run without owner file.
        enum { Free, Live, Stale, Ownerless } _Before;
    };
    const std::vector<Case> aCases{
        {"mkdir! " + cLock, Case::Free},        {"write " + cOwner, Case::Free},
        {"read " + cOwner, Case::Live},         {"hasfolder " + cLock, Case::Ownerless},
        {"rename " + cLock + " " + cStale, Case::Stale},
        {"inspect " + cOwner, Case::Live},      {"write " + cProbe, Case::Live},
        {"inspect " + cProbe, Case::Stale},
    };
    for (const Case& oCase : aCases) {
        LockRun oRun;
        if (oCase._Before == Case::Live || oCase._Before == Case::Stale) {
            oRun.heldBy(ownerOf("elsewhere", 4242, "ll00ll00",
                                now() - (oCase._Before == Case::Stale ? 3 * 60 * 60 : 60)));
        } else if (oCase._Before == Case::Ownerless) {
            oRun._Site.folder(cLock);
        }
        oRun._Site.fail(oCase._Call, Outcome(Failure::Broken, "the connection broke"), true);
        EXPECT_EQ(oRun.take(60), DestinationLock::Result::Broken) << oCase._Call;
        // At once: not a moment of the wait on the lock's clock.
        EXPECT_EQ(oRun.waited(), 0.0) << oCase._Call;
        EXPECT_EQ(oRun._Failure.failure(), Failure::Broken) << oCase._Call;
        EXPECT_EQ(oRun._Failure.message(), "the connection broke") << oCase._Call;
        EXPECT_FALSE(oRun._Lock.taken()) << oCase._Call;
        EXPECT_EQ(oRun.err(), "") << oCase._Call;
    }
}

TEST(DestinationLockTest, AReleaseThatFailsSaysSoAndWhy) {
    struct Case {
        std::string _Call;
        Outcome _Outcome;
        std::string _Reason;
    };
    const std::vector<Case> aCases{
        {"rmdir " + cLock, Outcome(Failure::Rejected, cRefusal), "550 Permission denied"},
        {"remove " + cOwner, Outcome(Failure::Broken, "the connection broke"),
         "the connection broke"},
    };
    for (const Case& oCase : aCases) {
        LockRun oRun;
        ASSERT_EQ(oRun.take(0), DestinationLock::Result::Taken);
        oRun._Site._Calls.clear();
        oRun._Site.fail(oCase._Call, oCase._Outcome);
        oRun._Lock.release(oRun._Site);
        EXPECT_FALSE(oRun._Lock.taken());
        EXPECT_EQ(oRun._Site._Calls.back(), oCase._Call);
        EXPECT_EQ(oRun.err(), "error: cannot remove the lock /site/.ftpdeploy-lock (the next run "
                              "waits for it or takes it over): " + oCase._Reason + "\n")
            << oCase._Call;
        EXPECT_EQ(oRun.out(), "");
    }

    // An owner file that some hand removed still leaves the folder to remove.
    LockRun oRun;
    ASSERT_EQ(oRun.take(0), DestinationLock::Result::Taken);
    oRun._Site._Files.erase(cOwner);
    oRun._Lock.release(oRun._Site);
    EXPECT_EQ(oRun._Site._Calls.back(), "rmdir " + cLock);
    EXPECT_EQ(oRun._Site._Folders, (std::set<std::string>{""}));
    EXPECT_EQ(oRun.err(), "");
}

}  // namespace
}  // namespace ftpdeploy
