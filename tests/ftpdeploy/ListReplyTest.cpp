// A LIST reply read into entries by name, and into the folder the run sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ListingTimes.h"
#include "plan/SiteListing.h"
#include "remote/ListReply.h"

namespace ftpdeploy {
namespace {

using Kind = ListLine::Kind;

// Ten lines give four entries: hi.txt, css, link and twice. The total, the two dot folders and the
// empty line are passed over without being counted.
TEST(ListReply, KeepsEntriesByNameAndCountsWhatItCouldNotRead) {
    ListReply oListing;
    oListing.parse(
        "total 24\r\n"
        "drwxr-xr-x    3 1000     1000         4096 Dec 23 20:59 .\r\n"
        "drwxr-xr-x    3 1000     1000         4096 Dec 23 20:59 ..\r\n"
        "-rw-r--r--    1 1000     1000            3 Dec 23 20:59 hi.txt\r\n"
        "drwxr-xr-x    2 1000     1000         4096 Dec 23 20:59 css\r\n"
        "lrwxrwxrwx    1 1000     1000            6 Dec 23 20:59 link -> hi.txt\r\n"
        "-rw-r--r--    1 1000     1000            3 Dec 23 20:59 twice\r\n"
        "-rw-r--r--    1 1000     1000            4 Dec 23 20:59 twice\r\n"
        "-rw-r--r--    1 1000     1000            4 Feb 30 20:59 broken\r\n"
        "\r\n",
        at(cNow));
    EXPECT_EQ(oListing.entries().size(), 4u);
    // One for the line with Feb 30 and one for the name listed twice.
    EXPECT_EQ(oListing.undecided(), 2u);
    ASSERT_NE(oListing.find("hi.txt"), nullptr);
    EXPECT_EQ(oListing.find("hi.txt")->_Entry._Size, 3u);
    EXPECT_EQ(oListing.find("css")->_Kind, Kind::Folder);
    EXPECT_EQ(oListing.find("link")->_Kind, Kind::Link);
    ASSERT_NE(oListing.find("twice"), nullptr);
    // Two lines claim this name with different sizes, so neither is believed. The name is still
    // kept, because something by that name is on the server.
    EXPECT_EQ(oListing.find("twice")->_Kind, Kind::Undecided);
    EXPECT_FALSE(oListing.find("twice")->_Entry._Size);
    EXPECT_EQ(oListing.find("."), nullptr);
    EXPECT_EQ(oListing.find("broken"), nullptr);

    // A second parse replaces the entries and the count of the first instead of adding to them. A
    // line may also end in a bare line feed.
    oListing.parse("-rw-r--r-- 1 u g 1 Dec 23 20:59 other\n", at(cNow));
    EXPECT_EQ(oListing.entries().size(), 1u);
    EXPECT_EQ(oListing.undecided(), 0u);
}

// Read at 21:00 on 23 December 2026, the date 24 December 2026 begins three hours later. The entry
// keeps its kind and size but loses its time and precision, while the date from March 2025 is old
// enough to stay, precise to the day.
TEST(SiteListing, ADateAloneThatIsNotOldSaysNothingOfTheFile) {
    // vsftpd, as ls, gives the year for a time in the future too.
    SiteListing oListing = ListReply::listing(
        "-rw-r--r--    1 1000     1000            3 Dec 23 20:59 recent.txt\r\n"
        "-rw-r--r--    1 1000     1000            3 Dec 24  2026 future.txt\r\n"
        "-rw-r--r--    1 1000     1000            3 Mar 02  2025 old.txt\r\n",
        at(cNow));
    ASSERT_EQ(oListing.entries().size(), 3u);
    EXPECT_EQ(oListing.find("recent.txt")->_Precision, TimePrecision::Minutes);
    EXPECT_EQ(oListing.find("recent.txt")->_Time, at("20261223205900"));
    EXPECT_EQ(oListing.find("future.txt")->_Kind, SiteEntry::Kind::File);
    EXPECT_EQ(oListing.find("future.txt")->_Size, 3u);
    EXPECT_EQ(oListing.find("future.txt")->_Precision, TimePrecision::None);
    EXPECT_FALSE(oListing.find("future.txt")->_Time);
    EXPECT_EQ(oListing.find("old.txt")->_Precision, TimePrecision::Days);
    EXPECT_EQ(oListing.find("old.txt")->_Time, at("20250302000000"));
}

}  // namespace
}  // namespace ftpdeploy
