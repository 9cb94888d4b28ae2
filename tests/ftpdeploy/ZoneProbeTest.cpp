// The server's zone learnt from the listings, or from one file to be checked
// anyway asked about alone: which file, the calls, the offset.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeSite.h"
#include "run/ZoneProbe.h"

namespace ftpdeploy {
namespace {

constexpr std::int64_t nTime = 1600000020;  // the source's files', 0 s into a minute
constexpr std::int64_t nHour = 60 * 60;

struct Listed {
    const char* _Path;
    std::int64_t _Shift;  // of the listed time against the source's
    TimePrecision _Precision;
};

struct Case {
    const char* _Name;
    std::vector<Listed> _Listed;
    // The server's exact time of each file, against the source's.
    std::int64_t _ServerShift = 0;
    const char* _Broken = nullptr;  // a call that breaks
    std::int64_t _Offset;
    std::optional<std::size_t> _At;
    std::vector<std::string> _Calls;
};

TEST(ZoneProbeTest, TheListingsOrTheFirstFileListedToTheMinuteShowTheZone) {
    using P = TimePrecision;
    const std::vector<Case> aCases{
        {"every listed file shows it", {{"a.html", nHour, P::Minutes}, {"b.html", nHour, P::Minutes}},
         0, nullptr, nHour, std::nullopt, {}},
        {"one file: asked about alone", {{"a.html", 2 * nHour, P::Minutes}}, 0, nullptr, 2 * nHour,
         0, {"inspect a.html"}},
        {"files of two shifts: the first to be checked", {{"a.html", -nHour, P::Minutes},
         {"b.html", nHour, P::Minutes}}, 0, nullptr, -nHour, 0, {"inspect a.html"}},
        {"the first not listed, the second asked about", {{"b.html", nHour / 2, P::Minutes}}, 0,
         nullptr, nHour / 2, 1, {"inspect b.html"}},
        {"listed to the second: nothing to learn", {{"a.html", nHour, P::Seconds}}, 0, nullptr, 0,
         std::nullopt, {}},
        {"listed to the day: nothing to learn", {{"a.html", nHour, P::Days}}, 0, nullptr, 0,
         std::nullopt, {}},
        // Asked about all the same: its step is decided from what the server said.
        {"no zone explains the shift", {{"a.html", 7 * 60, P::Minutes}}, 0, nullptr, 0, 0,
         {"inspect a.html"}},
        {"the server's own time is off too", {{"a.html", nHour, P::Minutes}}, nHour, nullptr, 0, 0,
         {"inspect a.html"}},
        {"the question breaks", {{"a.html", nHour, P::Minutes}}, 0, "inspect a.html", 0,
         std::nullopt, {"inspect a.html"}},
    };
    const std::vector<SourceFile> aFiles{{"a.html", {}, 5, nTime}, {"b.html", {}, 5, nTime}};
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        FakeSite oSite;
        Inventory oInventory;
        SiteListing& oListing = oInventory._Listings[""];
        for (const Listed& oListed : oCase._Listed) {
            oListing.add(oListed._Path,
                         SiteEntry{SiteEntry::Kind::File, 5,
                                   SiteListing::truncate(nTime + oListed._Shift, oListed._Precision),
                                   oListed._Precision});
        }
        for (const SourceFile& oFile : aFiles) {
            oSite.file(oFile._Path, 5, nTime + oCase._ServerShift);
        }
        if (oCase._Broken != nullptr) {
            oSite.fail(oCase._Broken, Outcome(Failure::Broken, "the connection broke"));
        }
        // The server keeps given times: the source's time is what to expect.
        ZoneSample oSample = ZoneProbe::take(oSite, aFiles, oInventory, StateFile(), true, {0, 1});
        EXPECT_EQ(oSample._Offset, oCase._Offset);
        EXPECT_EQ(oSample._At, oCase._At);
        EXPECT_EQ(oSite._Calls, oCase._Calls);
        if (oCase._At) {
            EXPECT_EQ(oSample._Server._Kind, ServerFile::Kind::File);
            EXPECT_EQ(oSample._Server._Time, nTime + oCase._ServerShift);
        }
    }
}

}  // namespace
}  // namespace ftpdeploy
