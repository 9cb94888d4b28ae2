// The one rule for what a server's time zone can explain in a listing.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "plan/ListingZone.h"

namespace ftpdeploy {
namespace {

constexpr std::int64_t nHour = 60 * 60;

// No difference gives no zone, as there is nothing to explain. Both limits belong to the range: 14
// hours is a zone and 14 hours 15 minutes is not. Within it, 10 minutes or an hour and a second
// fail for not being whole quarters.
TEST(ListingZoneTest, OnlyWholeQuarterHoursWithinFourteenHoursAreAZone) {
    struct Case {
        std::int64_t _Difference;
        std::optional<std::int64_t> _Zone;
    };
    const std::vector<Case> aCases{
        {0, std::nullopt},
        {nHour, nHour},
        {-nHour, -nHour},
        {15 * 60, 15 * 60},
        {-(5 * nHour + 30 * 60), -(5 * nHour + 30 * 60)},
        {5 * nHour + 45 * 60, 5 * nHour + 45 * 60},
        {14 * nHour, 14 * nHour},
        {-14 * nHour, -14 * nHour},
        {14 * nHour + 15 * 60, std::nullopt},
        {-14 * nHour - 15 * 60, std::nullopt},
        {nHour + 60, std::nullopt},
        {10 * 60, std::nullopt},
        {nHour + 1, std::nullopt},
        {24 * nHour, std::nullopt},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(ListingZone::of(oCase._Difference), oCase._Zone) << oCase._Difference;
    }
}

// Both times are cut to the start of their minute before subtracting, so seconds missing from a
// listing do not spoil a zone.
TEST(ListingZoneTest, TheDifferenceIsThatOfTheMinutesEitherTimeStartsIn) {
    struct Case {
        std::int64_t _Listed;
        std::int64_t _Expected;
        std::int64_t _Difference;
    };
    const std::int64_t nAt = 1600000000;  // 40 s past a minute
    // nAt - nHour + 19 is second 59 of its minute and still gives a full hour; one second more
    // falls in the next minute and gives 60 s less. In the same way 47 s later counts as a minute,
    // while 13 s earlier counts as nothing.
    const std::vector<Case> aCases{
        {nAt, nAt, 0},
        {nAt + nHour, nAt, nHour},
        {nAt - nHour + 19, nAt, -nHour},
        {nAt - nHour + 20, nAt, -nHour + 60},
        {nAt + 47, nAt, 60},
        {nAt - 13, nAt, 0},
        {nAt - 41, nAt, -60},
        {-nHour - 1, -1, -nHour},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(ListingZone::difference(oCase._Listed, oCase._Expected), oCase._Difference)
            << oCase._Listed << " " << oCase._Expected;
    }
}

// The sign stands for hours and minutes together: three and a half hours behind is -03:30, not
// -04:30. Both parts have two digits.
TEST(ListingZoneTest, NamedAsAnOffsetFromUtc) {
    EXPECT_EQ(ListingZone::name(nHour), "UTC+01:00");
    EXPECT_EQ(ListingZone::name(-(3 * nHour + 30 * 60)), "UTC-03:30");
    EXPECT_EQ(ListingZone::name(5 * nHour + 45 * 60), "UTC+05:45");
    EXPECT_EQ(ListingZone::name(-14 * nHour), "UTC-14:00");
    EXPECT_EQ(ListingZone::name(12 * nHour + 45 * 60), "UTC+12:45");
}

}  // namespace
}  // namespace ftpdeploy
