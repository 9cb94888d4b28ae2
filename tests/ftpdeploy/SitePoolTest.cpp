// The pool of connections over sites in memory: which site does which
// piece of work when the server finds one of them too many.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CapturedStream.h"
#include "FakeSite.h"
#include "WaitUntil.h"
#include "run/SitePool.h"

namespace ftpdeploy {
namespace {

const std::string cFull = "530 Sorry, the maximum number of clients (2) from your host are already connected.";

// What a connection that logged in before meets when it must start afresh on a full server.
Outcome fullServer() {
    return Outcome::fromCurl(CURLE_LOGIN_DENIED, 530, cFull, "")
        .as(Failure::Broken, "the server refused the login on a new connection (server: " + cFull + ")");
}

// A pool of nSize sites; which site did each piece of work, and how it ended.
struct PoolRun {
    // bLogsInAlone: the sites can log in without a call of their own.
    explicit PoolRun(int nSize, bool bSparesConnected = true, bool bLogsInAlone = false) {
        auto fnMake = [this, bSparesConnected, bLogsInAlone] {
            auto oSite = std::make_unique<FakeSite>();
            oSite->_Connected = _Sites.empty() || bSparesConnected;
            oSite->_LogsInAlone = bLogsInAlone;
            _Sites.push_back(oSite.get());
            return oSite;
        };
        auto oFirst = fnMake();
        _Pool = std::make_unique<SitePool>(std::move(oFirst), nSize, fnMake, _Console);
    }

    // fnTask(site number, index) for nCount pieces of work.
    // At most nNew sites not yet connected take part.
    void run(std::size_t nCount, const std::function<Outcome(std::size_t, std::size_t)>& fnTask,
             std::size_t nNew = std::numeric_limits<std::size_t>::max()) {
        _Pool->run(
            nCount,
            [&](RemoteSite& oSite, std::size_t nIndex) {
                std::size_t nSite = 0;
                while (_Sites[nSite] != &oSite) {
                    ++nSite;
                }
                {
                    std::lock_guard<std::mutex> oGuard(_Lock);
                    ++_Tasks[nSite];
                }
                Outcome oOutcome = fnTask(nSite, nIndex);
                std::lock_guard<std::mutex> oGuard(_Lock);
                if (oOutcome.ok()) {
                    _DoneBy[nIndex] = nSite;
                }
                return oOutcome;
            },
            [&](std::size_t nIndex, const Outcome& oOutcome) {
                std::lock_guard<std::mutex> oGuard(_Lock);
                _Ends[nIndex].push_back(oOutcome.ok() ? "ok" : oOutcome.message());
            },
            nNew);
    }

    // Until the pool wrote cText, 10 s at most.
    bool waitForLine(const std::string& cText) {
        auto oDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (_Out.text().find(cText) == std::string::npos) {
            if (std::chrono::steady_clock::now() > oDeadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    CapturedStream _Out;
    CapturedStream _Err;
    Console _Console{_Out.get(), _Err.get()};
    std::vector<FakeSite*> _Sites;
    std::unique_ptr<SitePool> _Pool;
    std::mutex _Lock;
    std::map<std::size_t, int> _Tasks;
    std::map<std::size_t, std::size_t> _DoneBy;
    std::map<std::size_t, std::vector<std::string>> _Ends;
};

std::map<std::size_t, std::vector<std::string>> allOk(std::size_t nCount) {
    std::map<std::size_t, std::vector<std::string>> aEnds;
    for (std::size_t nIndex = 0; nIndex < nCount; ++nIndex) {
        aEnds[nIndex] = {"ok"};
    }
    return aEnds;
}

TEST(SitePoolTest, TheFirstSiteFoundOneTooManyLeavesItsWorkToTheOthers) {
    PoolRun oRun(3);
    std::mutex oLock;
    std::condition_variable oRefused;
    bool bRefused = false;
    std::atomic<std::size_t> nRefusedIndex{0};
    oRun.run(8, [&](std::size_t nSite, std::size_t nIndex) {
        std::unique_lock<std::mutex> oGuard(oLock);
        if (nSite == 0 && !bRefused) {
            bRefused = true;
            nRefusedIndex = nIndex;
            oRefused.notify_all();
            return fullServer();
        }
        // The others hold their places until the first one is refused.
        EXPECT_TRUE(oRefused.wait_for(oGuard, std::chrono::seconds(10), [&] { return bRefused; }));
        return Outcome();
    });
    EXPECT_EQ(oRun._Ends, allOk(8));
    EXPECT_NE(oRun._DoneBy.at(nRefusedIndex), 0U);
    // Once refused, it waits for the others' places and takes nothing more.
    EXPECT_EQ(oRun._Tasks[0], 1);
    EXPECT_EQ(oRun._Out.text(), "the server refused connection 1: too many connections (server: " +
                                    cFull + "): it waits while the other 2 send\n");
    EXPECT_EQ(oRun._Pool->size(), 3);
}

TEST(SitePoolTest, TheFirstSiteAloneFoundOneTooManyFailsThatWork) {
    PoolRun oRun(1);
    bool bRefused = false;
    oRun.run(3, [&](std::size_t, std::size_t) {
        if (!bRefused) {
            bRefused = true;
            return fullServer();
        }
        return Outcome();
    });
    std::map<std::size_t, std::vector<std::string>> aEnds = allOk(3);
    aEnds[0] = {fullServer().message()};
    EXPECT_EQ(oRun._Ends, aEnds);
    EXPECT_EQ(oRun._Out.text(), "");
}

TEST(SitePoolTest, TheFirstSiteTakesTheWorkAgainWhenTheOthersAreGivenUp) {
    // The further site is not connected yet: refused now, it is given up.
    PoolRun oRun(2, false);
    std::atomic<bool> bRefused{false};
    oRun.run(4, [&](std::size_t nSite, std::size_t) {
        if (nSite == 1) {
            EXPECT_TRUE(oRun.waitForLine("it waits while the other 1 send"));
            return fullServer();
        }
        if (!bRefused.exchange(true)) {
            return fullServer();
        }
        return Outcome();
    });
    EXPECT_EQ(oRun._Ends, allOk(4));
    EXPECT_EQ(oRun._DoneBy.size(), 4U);
    for (const auto& [nIndex, nSite] : oRun._DoneBy) {
        EXPECT_EQ(nSite, 0U) << nIndex;
    }
    EXPECT_EQ(oRun._Pool->size(), 1);
    EXPECT_NE(oRun._Out.text().find("the server refused connection 2: too many connections (server: " +
                                    cFull + "): going on with 1\n"),
              std::string::npos)
        << oRun._Out.text();
}

TEST(SitePoolTest, AtMostTheGivenNumberOfFurtherSitesLogInAndThoseLoggedInAllTakePart) {
    // Sites: the first, then three not yet logged in; a site logs in with its first task.
    struct Case {
        std::size_t _New;
        std::set<std::size_t> _Working;
    };
    for (const Case& oCase : {Case{0, {0}}, Case{1, {0, 1}}, Case{2, {0, 1, 2}}, Case{9, {0, 1, 2, 3}}}) {
        SCOPED_TRACE(oCase._New);
        PoolRun oRun(4, false);
        auto fnTask = [&](std::size_t nSite, std::size_t) {
            oRun._Sites[nSite]->_Connected = true;
            // Long enough that every site that may work gets a share.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return Outcome();
        };
        auto fnWorking = [&] {
            std::set<std::size_t> aWorking;
            for (const auto& [nSite, nTasks] : oRun._Tasks) {
                aWorking.insert(nSite);
            }
            return aWorking;
        };
        oRun.run(16, fnTask, oCase._New);
        EXPECT_EQ(oRun._Ends, allOk(16));
        EXPECT_EQ(fnWorking(), oCase._Working);
        // Those that logged in take part in the next run, whatever number it allows.
        oRun._Tasks.clear();
        oRun.run(16, fnTask, 0);
        EXPECT_EQ(fnWorking(), oCase._Working);
    }
}

TEST(SitePoolTest, FurtherSitesLogInAheadWhileTheFirstWorksAsideAndThenAllTakePart) {
    struct Case {
        std::size_t _Ahead;
        std::set<std::size_t> _Working;
    };
    for (const Case& oCase : {Case{1, {0, 1}}, Case{2, {0, 1, 2}}, Case{9, {0, 1, 2}}}) {
        SCOPED_TRACE(oCase._Ahead);
        PoolRun oRun(3, false, true);
        std::atomic<std::size_t> nLogins{0};
        for (FakeSite* pSite : oRun._Sites) {
            pSite->_OnCall = [&](const std::string& cCall) { nLogins += cCall == "login" ? 1 : 0; };
        }
        std::size_t nExpected = oCase._Working.size() - 1;
        oRun._Pool->logInAhead(oCase._Ahead);
        // The first's work aside runs while the others log in, and ends before the first's share.
        std::atomic<bool> bSawLogins{false};
        std::atomic<bool> bAsideDone{false};
        EXPECT_TRUE(oRun._Pool->aside([&](RemoteSite&) {
            bSawLogins = waitUntil([&] { return nLogins.load() == nExpected; });
            bAsideDone = true;
        }));
        std::atomic<bool> bFirstTooEarly{false};
        oRun.run(
            12,
            [&](std::size_t nSite, std::size_t) {
                bFirstTooEarly = bFirstTooEarly || (nSite == 0 && !bAsideDone);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return Outcome();
            },
            0);
        EXPECT_TRUE(bSawLogins);
        EXPECT_FALSE(bFirstTooEarly);
        EXPECT_EQ(oRun._Ends, allOk(12));
        std::set<std::size_t> aWorking;
        for (const auto& [nSite, nTasks] : oRun._Tasks) {
            aWorking.insert(nSite);
        }
        // Logged in ahead, they take part although the run lets no further site log in.
        EXPECT_EQ(aWorking, oCase._Working);
        for (std::size_t nSite = 1; nSite < 3; ++nSite) {
            EXPECT_EQ(oRun._Sites[nSite]->_Calls.size() > 0 && oRun._Sites[nSite]->_Calls[0] == "login",
                      oCase._Working.count(nSite) > 0);
        }
    }
}

TEST(SitePoolTest, AFurtherSiteRefusedAtItsLoginAheadIsGivenUpAndTheOthersDoItsShare) {
    PoolRun oRun(3, false, true);
    oRun._Sites[2]->fail("login", Outcome::fromCurl(CURLE_FTP_WEIRD_SERVER_REPLY, 421,
                                                    "421 Too many connections from this IP.", ""));
    oRun._Pool->logInAhead(2);
    oRun.run(
        6,
        [&](std::size_t, std::size_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return Outcome();
        },
        0);
    EXPECT_EQ(oRun._Ends, allOk(6));
    for (const auto& [nIndex, nSite] : oRun._DoneBy) {
        EXPECT_LT(nSite, 2U) << nIndex;
    }
    EXPECT_EQ(oRun._Pool->size(), 2);
    EXPECT_NE(oRun._Out.text().find("the server refused connection 3: "), std::string::npos) << oRun._Out.text();
    EXPECT_NE(oRun._Out.text().find(": going on with 2\n"), std::string::npos) << oRun._Out.text();
}

TEST(SitePoolTest, TheFirstPieceOfWorkCanBeLeftToTheFirstSiteAlone) {
    for (bool bZeroOnFirst : {false, true}) {
        SCOPED_TRACE(bZeroOnFirst);
        PoolRun oRun(3);
        // The first is busy for a while: the others would take everything meanwhile.
        EXPECT_TRUE(oRun._Pool->aside([](RemoteSite&) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }));
        oRun._Pool->run(
            4,
            [&](RemoteSite& oSite, std::size_t nIndex) {
                std::lock_guard<std::mutex> oGuard(oRun._Lock);
                oRun._DoneBy[nIndex] = &oSite == oRun._Sites[0] ? 0 : 1;
                return Outcome();
            },
            [](std::size_t, const Outcome&) {}, std::numeric_limits<std::size_t>::max(), bZeroOnFirst);
        ASSERT_EQ(oRun._DoneBy.size(), 4U);
        EXPECT_EQ(oRun._DoneBy.at(0) == 0, bZeroOnFirst);
    }
}

TEST(SitePoolTest, TheFurtherSitesCloseAllAtOnce) {
    // Each further site, closing, waits for the others to begin closing too.
    struct Closing {
        std::atomic<int> _Begun{0};
        std::atomic<int> _Saw{0};
    } oClosing;
    class ClosingSite : public FakeSite {
    public:
        explicit ClosingSite(Closing& oClosing) : _Closing(oClosing) {}
        ~ClosingSite() override {
            ++_Closing._Begun;
            _Closing._Saw += waitUntil([this] { return _Closing._Begun.load() == 3; }) ? 1 : 0;
        }

    private:
        Closing& _Closing;
    };
    CapturedStream oOut;
    CapturedStream oErr;
    Console oConsole(oOut.get(), oErr.get());
    SitePool oPool(std::make_unique<FakeSite>(), 4,
                   [&]() -> std::unique_ptr<RemoteSite> {
                       return std::make_unique<ClosingSite>(oClosing);
                   },
                   oConsole);
    oPool.keepFirstOnly();
    EXPECT_EQ(oClosing._Saw.load(), 3);
    EXPECT_EQ(oPool.size(), 1);
}

}  // namespace
}  // namespace ftpdeploy
