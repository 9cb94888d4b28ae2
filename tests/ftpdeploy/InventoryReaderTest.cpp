// What the server holds before a run: which folders are listed, which are
// left without a listing, and where a broken connection ends the reading.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FakeSite.h"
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

TEST(InventoryReaderTest, OnlyFoldersTheListingAboveShowsAreListed) {
    struct Case {
        const char* _Name;
        const char* _Fault;  // a call refused or broken
        Failure _Failure;
        std::vector<std::string> _Calls;
        std::set<std::string> _Listed;
        bool _Broken;
    };
    const std::vector<Case> aCases{
        {"all there", nullptr, Failure::None,
         {"list .", "list css", "list css/img", "list js"}, {"", "css", "css/img", "js"}, false},
        // Not known: its folders are not asked about.
        {"a folder refused", "list css", Failure::Rejected, {"list .", "list css", "list js"},
         {"", "js"}, false},
        {"the destination refused", "list .", Failure::Rejected, {"list ."}, {}, false},
        {"broken on a folder", "list css", Failure::Broken, {"list .", "list css"}, {""}, true},
        {"broken on the destination", "list .", Failure::Broken, {"list ."}, {}, true},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        FakeSite oSite;
        // "gone" is not on the server; a file takes the place of another folder.
        oSite.folder("css/img");
        oSite.folder("js");
        oSite.file("css/img/logo.png", 4, 1);
        oSite.file("index.html", 4, 1);
        if (oCase._Fault != nullptr) {
            oSite.fail(oCase._Fault, Outcome(oCase._Failure, "server: 550 No"));
        }
        Inventory oInventory;
        Outcome oOutcome = InventoryReader::read(oSite, aFolders, oInventory);
        EXPECT_EQ(!oOutcome.ok(), oCase._Broken);
        EXPECT_EQ(oSite._Calls, oCase._Calls);
        EXPECT_EQ(listed(oInventory), oCase._Listed);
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
