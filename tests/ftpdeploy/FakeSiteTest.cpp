// The site in memory that the run's tests stand on keeps the promises of a
// real one: whole files under their final names, folders that refuse what a
// server refuses, and faults exactly where a test puts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeSite.h"

namespace ftpdeploy {
namespace {

// Drives FakeSite directly and checks both what a call returns and what it leaves behind in
// _Files, _Folders and _Calls. Each test builds its own site and lets its state run on from step
// to step, so the expected lists depend on the order of the steps. The two outcomes here are
// handed to fail(): one is a refusal by a server that still answers, the other a lost connection,
// and the tests tell them apart by failure() alone.
const Outcome oRefusal(Failure::Rejected, "server: 550 Refused");
const Outcome oBreak(Failure::Broken, "the connection broke");

// _Size comes from the text itself, so the size put() reports can be checked against the content:
// "new text" must give 8.
SiteUpload upload(const std::string& cPath, const std::string& cText, std::int64_t nTime) {
    SiteUpload oUpload;
    oUpload._Path = cPath;
    oUpload._Text = cText;
    oUpload._Size = cText.size();
    oUpload._Time = nTime;
    return oUpload;
}

TEST(FakeSiteTest, APutHoldsTheWholeNewFileOrLeavesTheOldOne) {
    FakeSite oSite;
    oSite.folder("a");
    oSite.text("a/page.html", "old", 100);
    SiteFile oPut;

    // Without bAlways the fault is used up by the first matching call, which is why the same put
    // succeeds further down.
    oSite.fail("put a/page.html", oBreak);
    EXPECT_EQ(oSite.put(upload("a/page.html", "new text", 200), oPut).failure(), Failure::Broken);
    EXPECT_EQ(oSite._Files.at("a/page.html")._Content, "old");
    // oPut is still as it was built, so an empty _Size shows that the failed put reported nothing.
    EXPECT_FALSE(oPut._Size.has_value());

    ASSERT_TRUE(oSite.put(upload("a/page.html", "new text", 200), oPut).ok());
    EXPECT_EQ(oSite._Files.at("a/page.html")._Content, "new text");
    EXPECT_EQ(oSite._Files.at("a/page.html")._Size, 8u);
    EXPECT_EQ(oPut._Size, 8u);
    EXPECT_EQ(oPut._Time, 200);

    // A server that sets no times keeps its own.
    oSite._SetsTimes = false;
    // "b.txt" has no slash, so it goes into "", the destination, which a new site already has. The
    // 300 asked for gives way to 1700000000 from _ServerTime.
    ASSERT_TRUE(oSite.put(upload("b.txt", "b", 300), oPut).ok());
    EXPECT_EQ(oPut._Time, oSite._ServerTime);
    EXPECT_EQ(oSite._Files.at("b.txt")._Time, oSite._ServerTime);

    // Nowhere to go, or a folder in the way.
    EXPECT_EQ(oSite.put(upload("none/c.txt", "c", 0), oPut).failure(), Failure::Rejected);
    EXPECT_EQ(oSite.put(upload("a", "c", 0), oPut).failure(), Failure::Rejected);
    // Refused and broken puts are kept like the others, while the set-up through folder() and
    // text() leaves no entry.
    EXPECT_EQ(oSite._Calls, (std::vector<std::string>{"put a/page.html", "put a/page.html",
                                                      "put b.txt", "put none/c.txt", "put a"}));
}

TEST(FakeSiteTest, FoldersAreMadeAndRemovedAsAServerWould) {
    FakeSite oSite;
    bool bMade = false;
    // "a" does not exist yet, and without bParents a missing parent is a refusal.
    EXPECT_EQ(oSite.makeFolder("a/b", false, bMade).failure(), Failure::Rejected);
    ASSERT_TRUE(oSite.makeFolder("a/b", true, bMade).ok());
    EXPECT_TRUE(bMade);
    EXPECT_EQ(oSite._Folders, (std::set<std::string>{"", "a", "a/b"}));
    // A folder that is already there is no failure for makeFolder(). bMade still holds true from
    // the call before, so the call itself has to set it to false.
    ASSERT_TRUE(oSite.makeFolder("a/b", false, bMade).ok());
    EXPECT_FALSE(bMade);

    // makeNewFolder() refuses a name that is taken, where makeFolder() just accepted one.
    EXPECT_EQ(oSite.makeNewFolder("a").failure(), Failure::Rejected);
    EXPECT_TRUE(oSite.makeNewFolder("a/c").ok());
    bool bThere = false;
    EXPECT_TRUE(oSite.hasFolder("a/c", bThere).ok());
    EXPECT_TRUE(bThere);

    // "a" still holds "a/b" and "a/c" and so cannot go; "a/b" is empty and can.
    EXPECT_EQ(oSite.removeFolder("a").failure(), Failure::Rejected);
    EXPECT_TRUE(oSite.removeFolder("a/b").ok());
    // Renaming a folder has to carry along the paths below it, since _Folders keeps each path
    // whole: "a/c" becomes "d/c".
    EXPECT_TRUE(oSite.rename("a", "d").ok());
    EXPECT_EQ(oSite._Folders, (std::set<std::string>{"", "d", "d/c"}));

    std::string cText;
    EXPECT_EQ(oSite.read("d/c/x", cText).failure(), Failure::Rejected);
    EXPECT_TRUE(oSite.write("d/c/x", "small").ok());
    EXPECT_TRUE(oSite.read("d/c/x", cText).ok());
    EXPECT_EQ(cText, "small");

    // No destination at all.
    FakeSite oNone;
    // Without "" the destination itself is missing, so "a" has no folder to go in. makeFolder("")
    // then creates the destination, even without bParents.
    oNone._Folders.clear();
    SiteListing oListing;
    EXPECT_EQ(oNone.list("", oListing).failure(), Failure::Rejected);
    EXPECT_EQ(oNone.makeFolder("a", false, bMade).failure(), Failure::Rejected);
    EXPECT_TRUE(oNone.makeFolder("", false, bMade).ok());
    EXPECT_TRUE(bMade);
}

TEST(FakeSiteTest, AFaultStrikesItsOwnCallOnceOrAlwaysAndABreakStrikesEveryLaterOne) {
    FakeSite oSite;
    oSite.text("x", "x");
    std::string cText;
    oSite.fail("read x", oRefusal);
    // The key must be the text kept in _Calls, so removeFile("x") is matched by "remove x".
    oSite.fail("remove x", oBreak, true);
    EXPECT_EQ(oSite.read("x", cText).failure(), Failure::Rejected);
    EXPECT_TRUE(oSite.read("x", cText).ok());
    for (int nTry = 0; nTry < 2; ++nTry) {
        EXPECT_EQ(oSite.removeFile("x").failure(), Failure::Broken);
    }
    EXPECT_EQ(oSite._Files.count("x"), 1u);

    // The count starts here: hasFolder() uses up the one call left, and read() and write() then
    // find the connection broken, as renew() is not called.
    oSite.breakAfter(1);
    bool bThere = false;
    EXPECT_TRUE(oSite.hasFolder("", bThere).ok());
    EXPECT_EQ(oSite.read("x", cText).failure(), Failure::Broken);
    EXPECT_EQ(oSite.write("y", "y").failure(), Failure::Broken);
    EXPECT_EQ(oSite._Files.count("y"), 0u);
}

TEST(FakeSiteTest, AListingGivesKindsSizesAndTimesAsPreciseAsTold) {
    FakeSite oSite;
    oSite.folder("a/sub");
    // This is 60059 seconds; at minute precision the odd 59 are cut off and 60000 is listed.
    oSite.file("a/one.txt", 3, 1000 * 60 + 59);
    oSite.file("a/two.txt", 4, 5);
    // This file lies one level further down, so listing "a" must give three entries, not four.
    oSite.file("a/sub/deeper.txt", 1, 1);
    oSite._Precision = TimePrecision::Minutes;
    oSite._Undecided = {"a/two.txt"};
    oSite._Incomplete = {"a"};
    SiteListing oListing;
    ASSERT_TRUE(oSite.list("a", oListing).ok());
    ASSERT_EQ(oListing.entries().size(), 3u);
    const SiteEntry* oOne = oListing.find("one.txt");
    ASSERT_NE(oOne, nullptr);
    EXPECT_EQ(oOne->_Kind, SiteEntry::Kind::File);
    EXPECT_EQ(oOne->_Size, 3u);
    EXPECT_EQ(oOne->_Time, 1000 * 60);
    EXPECT_EQ(oOne->_Precision, TimePrecision::Minutes);
    EXPECT_EQ(oListing.find("two.txt")->_Kind, SiteEntry::Kind::Undecided);
    EXPECT_EQ(oListing.find("sub")->_Kind, SiteEntry::Kind::Folder);
    EXPECT_FALSE(oListing.complete());

    // names() shows up as "list .", so it gets its names through list(), with "." standing for the
    // destination.
    std::vector<std::string> aNames;
    ASSERT_TRUE(oSite.names("", aNames).ok());
    EXPECT_EQ(aNames, std::vector<std::string>{"a"});
    EXPECT_EQ(oSite._Calls, (std::vector<std::string>{"list a", "list ."}));
}

}  // namespace
}  // namespace ftpdeploy
