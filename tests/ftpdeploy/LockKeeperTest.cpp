// The keeper of a held lock while every connection is busy: the owner file
// written again over a connection of its own once the lock's clock says it
// is overdue, and the pool's connections left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CapturedStream.h"
#include "FakeSite.h"
#include "run/LockKeeper.h"

namespace ftpdeploy {
namespace {

const std::string cOwner = ".ftpdeploy-lock/owner";

struct KeeperRun {
    CapturedStream _Out;
    CapturedStream _Err;
    Console _Console{_Out.get(), _Err.get()};
    // The pool's one connection; how many further ones the pool made (their
    // user owns them) and their calls, read only once the keeper ended.
    FakeSite* _First = nullptr;
    std::size_t _Extra = 0;
    std::vector<std::string> _ExtraCalls;
    std::unique_ptr<SitePool> _Pool;
    DestinationLock _Lock{"/site", "ab12cd34", _Console};
    std::chrono::steady_clock::time_point _Now{std::chrono::hours(1000)};

    KeeperRun() {
        DestinationLock::Clock oClock;
        // Read by the keeper's thread: changed only while no keeper runs.
        oClock._Now = [this] { return _Now; };
        oClock._Sleep = [this](std::chrono::milliseconds oPause) { _Now += oPause; };
        _Lock.setClock(oClock);
        auto oFirst = std::make_unique<FakeSite>();
        _First = oFirst.get();
        _Pool = std::make_unique<SitePool>(std::move(oFirst), 1, [this] {
            // The same server, where the lock is.
            auto oSite = std::make_unique<FakeSite>();
            oSite->folder(".ftpdeploy-lock");
            oSite->_OnCall = [this](const std::string& cCall) { _ExtraCalls.push_back(cCall); };
            ++_Extra;
            return oSite;
        }, _Console);
        Outcome oFailure;
        EXPECT_EQ(_Lock.take(*_First, 0, oFailure), DestinationLock::Result::Taken);
        _First->_Calls.clear();
    }
};

TEST(LockKeeperTest, AnOverdueLockIsRefreshedOverAConnectionOfItsOwn) {
    KeeperRun oRun;
    // One and a half refresh periods since the owner file was written.
    oRun._Now += std::chrono::seconds(DestinationLock::nRefreshSeconds * 3 / 2);
    ASSERT_TRUE(oRun._Lock.overdue(1.5));
    {
        LockKeeper oKeeper(oRun._Lock, *oRun._Pool, std::chrono::milliseconds(1));
        // Bounded: the keeper looks every millisecond.
        for (int nLook = 0; nLook < 5000 && oRun._Lock.overdue(1.5); ++nLook) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_FALSE(oRun._Lock.overdue(1.0));
    EXPECT_EQ(oRun._Extra, 1u);
    EXPECT_EQ(oRun._ExtraCalls, (std::vector<std::string>{"write " + cOwner}));
    // The pool's connection, busy with its transfer, is not disturbed.
    EXPECT_TRUE(oRun._First->_Calls.empty());
}

TEST(LockKeeperTest, ALockThatIsNotDueMakesNoConnection) {
    KeeperRun oRun;
    oRun._Now += std::chrono::seconds(DestinationLock::nRefreshSeconds);
    {
        LockKeeper oKeeper(oRun._Lock, *oRun._Pool, std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(oRun._Extra, 0u);
    EXPECT_TRUE(oRun._First->_Calls.empty());
}

}  // namespace
}  // namespace ftpdeploy
