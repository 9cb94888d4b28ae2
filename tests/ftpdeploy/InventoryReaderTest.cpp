// What the server holds before a run: which folders are listed, which are
// left without a listing, where a broken connection ends the reading, and
// how a level's listings spread over the pool's connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CapturedStream.h"
#include "FakeSite.h"
#include "SharedSite.h"
#include "run/InventoryReader.h"

namespace ftpdeploy {
namespace {

// The source's folders, parents first.
const std::vector<std::string> aFolders{"css", "css/img", "gone", "gone/deep", "js"};

std::set<std::string> listed(const Inventory& oInventory) {
    std::set<std::string> aListed;
    for (const auto& [cFolder, oListing] : oInventory._Listings) {
        aListed.insert(cFolder);
    }
    return aListed;
}

// A pool of nSize connections to one server in memory, each followed.
struct PoolOfShared {
    explicit PoolOfShared(int nSize, int nRefusedFrom = std::numeric_limits<int>::max()) {
        _Connections._RefusedFrom = nRefusedFrom;
        auto fnMake = [this] { return std::make_unique<SharedSite>(_Server, _Guard, &_Connections); };
        _Pool = std::make_unique<SitePool>(fnMake(), nSize, fnMake, _Console);
    }

    // Folders d0, d1, ... at the top, each with a file; listing one takes 10 ms,
    // long enough that every connection the level may use gets a share.
    void slowFolders(int nCount) {
        for (int nFolder = 0; nFolder < nCount; ++nFolder) {
            std::string cFolder = "d" + std::to_string(nFolder);
            _Server.folder(cFolder);
            _Server.file(cFolder + "/page.html", 4, 1);
            _Folders.push_back(cFolder);
        }
        _Server._OnCall = [](const std::string& cCall) {
            if (cCall.rfind("list d", 0) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
    }

    // The folders listed ("." the destination), by any connection.
    std::multiset<std::string> listings() const {
        std::multiset<std::string> aListed;
        for (const auto& [nNumber, aCalls] : _Connections._Calls) {
            for (const std::string& cCall : aCalls) {
                if (cCall.rfind("list ", 0) == 0) {
                    aListed.insert(cCall.substr(5));
                }
            }
        }
        return aListed;
    }

    FakeSite _Server;
    std::mutex _Guard;
    Connections _Connections;
    CapturedStream _Out;
    CapturedStream _Err;
    Console _Console{_Out.get(), _Err.get()};
    std::unique_ptr<SitePool> _Pool;
    std::vector<std::string> _Folders;
};

TEST(InventoryReaderTest, OnlyFoldersTheListingAboveShowsAreListed) {
    struct Case {
        const char* _Name;
        const char* _Fault;  // a call refused or broken
        Failure _Failure;
        std::vector<std::string> _Calls;
        std::set<std::string> _Listed;
        bool _Broken;
    };
    // Level by level: the destination, its folders, theirs.
    const std::vector<Case> aCases{
        {"all there", nullptr, Failure::None,
         {"list .", "list css", "list js", "list css/img"}, {"", "css", "css/img", "js"}, false},
        // Not known: its folders are not asked about.
        {"a folder refused", "list css", Failure::Rejected, {"list .", "list css", "list js"},
         {"", "js"}, false},
        {"the destination refused", "list .", Failure::Rejected, {"list ."}, {}, false},
        {"broken on a folder", "list css", Failure::Broken, {"list .", "list css"}, {""}, true},
        {"broken on the destination", "list .", Failure::Broken, {"list ."}, {}, true},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        auto oOwned = std::make_unique<FakeSite>();
        FakeSite& oSite = *oOwned;
        // "gone" is not on the server; a file takes the place of another folder.
        oSite.folder("css/img");
        oSite.folder("js");
        oSite.file("css/img/logo.png", 4, 1);
        oSite.file("index.html", 4, 1);
        if (oCase._Fault != nullptr) {
            oSite.fail(oCase._Fault, Outcome(oCase._Failure, "server: 550 No"));
        }
        CapturedStream oOut;
        Console oConsole(oOut.get(), oOut.get());
        SitePool oPool(std::move(oOwned), 1, [] { return std::make_unique<FakeSite>(); }, oConsole);
        Inventory oInventory;
        Outcome oOutcome = InventoryReader::read(oPool, aFolders, oInventory);
        EXPECT_EQ(!oOutcome.ok(), oCase._Broken);
        EXPECT_EQ(oSite._Calls, oCase._Calls);
        EXPECT_EQ(listed(oInventory), oCase._Listed);
    }
}

TEST(InventoryReaderTest, ListingsSpreadOverConnectionsOnlyWhereFoldersRepayTheirLogins) {
    // Folders of a level, the pool's size, connections the level may use at most.
    struct Case {
        int _Folders;
        int _Parallel;
        int _Connections;
    };
    for (const Case& oCase : {Case{3, 4, 1}, Case{5, 4, 2}, Case{9, 4, 3}, Case{24, 4, 4},
                              Case{24, 2, 2}, Case{24, 1, 1}}) {
        SCOPED_TRACE(std::to_string(oCase._Folders) + " folders, " + std::to_string(oCase._Parallel) +
                     " connections");
        PoolOfShared oRun(oCase._Parallel);
        oRun.slowFolders(oCase._Folders);
        std::mutex oCounting;
        std::multiset<const RemoteSite*> aBefore;
        Inventory oInventory;
        Outcome oOutcome = InventoryReader::read(*oRun._Pool, oRun._Folders, oInventory, [&](RemoteSite& oSite) {
            std::lock_guard<std::mutex> oGuard(oCounting);
            aBefore.insert(&oSite);
        });
        EXPECT_TRUE(oOutcome.ok()) << oOutcome.message();
        // Each folder listed once, and each listing kept.
        std::set<std::string> aExpected(oRun._Folders.begin(), oRun._Folders.end());
        aExpected.insert(".");
        EXPECT_EQ(oRun.listings(), std::multiset<std::string>(aExpected.begin(), aExpected.end()));
        aExpected.erase(".");
        aExpected.insert("");
        EXPECT_EQ(listed(oInventory), aExpected);
        for (const std::string& cFolder : oRun._Folders) {
            ASSERT_NE(oInventory.listing(cFolder), nullptr) << cFolder;
            EXPECT_NE(oInventory.listing(cFolder)->find("page.html"), nullptr) << cFolder;
        }
        // The destination on the first connection, before any other.
        EXPECT_EQ(oRun._Connections._Calls.at(1).front(), "list .");
        EXPECT_EQ(oRun._Server._Calls.front(), "list .");
        EXPECT_LE(static_cast<int>(oRun._Connections._Calls.size()), oCase._Connections);
        // Listed at once, not one after another on one.
        EXPECT_GE(static_cast<int>(oRun._Connections._Calls.size()), std::min(oCase._Connections, 2));
        // Once before each listing, on the connection that reads it.
        EXPECT_EQ(aBefore.size(), static_cast<std::size_t>(oCase._Folders + 1));
        EXPECT_EQ(std::set<const RemoteSite*>(aBefore.begin(), aBefore.end()).size(),
                  oRun._Connections._Calls.size());
    }
}

TEST(InventoryReaderTest, AFurtherConnectionRefusedWhileListingLeavesTheListingsToTheOpenOnes) {
    for (int nRefusedFrom : {2, 3}) {
        SCOPED_TRACE("refused from connection " + std::to_string(nRefusedFrom));
        PoolOfShared oRun(4, nRefusedFrom);
        oRun.slowFolders(16);
        Inventory oInventory;
        Outcome oOutcome = InventoryReader::read(*oRun._Pool, oRun._Folders, oInventory);
        EXPECT_TRUE(oOutcome.ok()) << oOutcome.message();
        EXPECT_NE(oRun._Out.text().find("the server refused connection " + std::to_string(nRefusedFrom) +
                                        ": too many connections"),
                  std::string::npos)
            << oRun._Out.text();
        EXPECT_EQ(oRun._Err.text(), "");
        for (const auto& [nNumber, aCalls] : oRun._Connections._Calls) {
            EXPECT_LT(nNumber, nRefusedFrom);
        }
        // Every folder listed once by the others, and kept.
        EXPECT_EQ(oRun.listings().size(), 17U);
        EXPECT_EQ(listed(oInventory).size(), 17U);
        EXPECT_EQ(oRun._Pool->size(), nRefusedFrom - 1);
    }
}

TEST(InventoryReaderTest, AddingOneListingFailsOnlyOnABrokenConnection) {
    FakeSite oSite;
    oSite.folder("css");
    oSite.file("css/site.css", 6, 1);
    Inventory oInventory;
    EXPECT_TRUE(InventoryReader::add(oSite, "css", oInventory).ok());
    ASSERT_NE(oInventory.listing("css"), nullptr);
    EXPECT_NE(oInventory.listing("css")->find("site.css"), nullptr);
    // No such folder: no listing, and no failure.
    EXPECT_TRUE(InventoryReader::add(oSite, "js", oInventory).ok());
    EXPECT_EQ(oInventory.listing("js"), nullptr);
    oSite.fail("list css", Outcome(Failure::Broken, "the connection broke"));
    Outcome oOutcome = InventoryReader::add(oSite, "css", oInventory);
    EXPECT_EQ(oOutcome.failure(), Failure::Broken);
    // What was read before stays.
    EXPECT_NE(oInventory.listing("css"), nullptr);
}

}  // namespace
}  // namespace ftpdeploy
