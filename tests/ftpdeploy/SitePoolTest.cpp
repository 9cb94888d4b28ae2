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
    explicit PoolRun(int nSize, bool bSparesConnected = true) {
        auto fnMake = [this, bSparesConnected] {
            auto oSite = std::make_unique<FakeSite>();
            oSite->_Connected = _Sites.empty() || bSparesConnected;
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

}  // namespace
}  // namespace ftpdeploy
