// One folder's listing: names added in any order, a name given twice, and
// times moved for a listing in the server's local time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/SiteListing.h"

namespace ftpdeploy {

namespace {

// Seconds is the default precision, which shift() leaves alone; a test about moved times has to
// name another.
SiteEntry file(std::uint64_t nSize, std::int64_t nTime, TimePrecision nPrecision = TimePrecision::Seconds) {
    return SiteEntry(SiteEntry::Kind::File, nSize, nTime, nPrecision);
}

// Keeps the order of entries() and does not sort, so the tests can check the listing's own order
// with it.
std::vector<std::string> namesOf(const SiteListing& oListing) {
    std::vector<std::string> aNames;
    for (const auto& [cName, oEntry] : oListing.entries()) {
        aNames.emplace_back(cName);
    }
    return aNames;
}

// The cases place the two "twice" entries side by side, apart, and at both ends, among names that
// come sorted or not. Wherever the second one comes, the entry must end as Undecided and without a
// size, while its neighbours stay files.
TEST(SiteListing, ANameGivenTwiceIsUndecidedInWhateverOrderTheNamesCome) {
    struct Case {
        const char* _What;
        std::vector<std::string> _Names;
    };
    // "twice" comes twice in each; the others once.
    const std::vector<Case> aCases{
        {"in order, twice in a row", {"a", "twice", "twice", "z"}},
        {"in order, twice apart", {"twice", "u", "twice"}},
        {"reversed", {"z", "twice", "b", "twice", "a"}},
        {"the first and the last", {"twice", "m", "a", "twice"}},
    };
    for (const Case& oCase : aCases) {
        SiteListing oListing;
        for (const std::string& cName : oCase._Names) {
            // The name's length serves as the size, so an entry mixed up with another of a
            // different length shows: "twice" would have 5, "a" has 1.
            oListing.add(cName, file(cName.size(), 1000));
        }
        ASSERT_NE(oListing.find("twice"), nullptr) << oCase._What;
        EXPECT_EQ(oListing.find("twice")->_Kind, SiteEntry::Kind::Undecided) << oCase._What;
        EXPECT_FALSE(oListing.find("twice")->_Size) << oCase._What;
        for (const std::string& cName : oCase._Names) {
            ASSERT_NE(oListing.find(cName), nullptr) << oCase._What << ": " << cName;
            if (cName != "twice") {
                EXPECT_EQ(oListing.find(cName)->_Kind, SiteEntry::Kind::File) << oCase._What;
                EXPECT_EQ(oListing.find(cName)->_Size, cName.size()) << oCase._What;
            }
        }
        std::vector<std::string> aSorted = namesOf(oListing);
        EXPECT_TRUE(std::is_sorted(aSorted.begin(), aSorted.end())) << oCase._What;
        // The two "twice" entries become one: four names given leave three entries, three leave
        // two.
        EXPECT_EQ(aSorted.size(), oCase._Names.size() - 1) << oCase._What;
        // Neither the beginning of a listed name nor a listed name with a blank added may be
        // found.
        EXPECT_EQ(oListing.find("tw"), nullptr) << oCase._What;
        EXPECT_EQ(oListing.find("twice "), nullptr) << oCase._What;
        // A name given twice leaves only that entry open; the listing as a whole still counts as
        // complete.
        EXPECT_TRUE(oListing.complete()) << oCase._What;
    }
}

// Names are kept as the server sends them: case and blanks tell names apart.
TEST(SiteListing, FindsOnlyTheNameAsListed) {
    SiteListing oListing;
    oListing.add("Index.html", file(1, 10));
    oListing.add(" index.html", file(2, 20));
    oListing.add("index.html", file(3, 30));
    // The order is by byte value: blank (0x20), then "I" (0x49), then "i" (0x69).
    EXPECT_EQ(namesOf(oListing), (std::vector<std::string>{" index.html", "Index.html", "index.html"}));
    EXPECT_EQ(oListing.find("index.html")->_Size, 3u);
    EXPECT_EQ(oListing.find("Index.html")->_Size, 1u);
    EXPECT_EQ(oListing.find("INDEX.HTML"), nullptr);
    EXPECT_EQ(oListing.find("index.html "), nullptr);
}

// Only the entry with Minutes precision moves: 600 - 3600 gives -3000, so a time may fall below
// zero. Seconds and Days keep their values, and a folder added without a time still has none
// afterwards.
TEST(SiteListing, ShiftMovesOnlyTimesToTheMinute) {
    SiteListing oListing;
    oListing.add("minutes", file(1, 600, TimePrecision::Minutes));
    oListing.add("seconds", file(1, 600, TimePrecision::Seconds));
    oListing.add("days", file(1, 86400, TimePrecision::Days));
    oListing.add("folder", SiteEntry(SiteEntry::Kind::Folder));
    oListing.shift(-3600);
    EXPECT_EQ(oListing.find("minutes")->_Time, 600 - 3600);
    EXPECT_EQ(oListing.find("seconds")->_Time, 600);
    EXPECT_EQ(oListing.find("days")->_Time, 86400);
    EXPECT_FALSE(oListing.find("folder")->_Time);
}

}  // namespace
}  // namespace ftpdeploy
