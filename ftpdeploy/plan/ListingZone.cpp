/*
 * Works out which time zone could explain the gap between a listed time and the expected one, and
 * writes it as text.
 */
#include "plan/ListingZone.h"

#include "plan/SiteListing.h"

namespace ftpdeploy {

namespace {

// For 0 to 99: 5 gives "05".
std::string twoDigits(std::int64_t nValue) {
    return std::string(1, static_cast<char>('0' + nValue / 10)) +
           static_cast<char>('0' + nValue % 10);
}

}  // namespace

std::int64_t ListingZone::difference(std::int64_t nListed, std::int64_t nExpected) {
    return *SiteListing::truncate(nListed, TimePrecision::Minutes) -
           *SiteListing::truncate(nExpected, TimePrecision::Minutes);
}

// In seconds: 3600 is a zone, 3660 is not, as 60 remain after whole quarters.
std::optional<std::int64_t> ListingZone::of(std::int64_t nDifference) {
    constexpr std::int64_t nQuarter = 15 * 60;
    constexpr std::int64_t nWidest = 14 * 60 * 60;
    if (nDifference == 0 || nDifference % nQuarter != 0 || nDifference > nWidest ||
        nDifference < -nWidest) {
        return std::nullopt;
    }
    return nDifference;
}

std::string ListingZone::name(std::int64_t nOffset) {
    // -12600 gives 210 minutes, hence "UTC-03:30".
    std::int64_t nMinutes = (nOffset < 0 ? -nOffset : nOffset) / 60;
    return std::string("UTC") + (nOffset < 0 ? '-' : '+') + twoDigits(nMinutes / 60) + ":" +
           twoDigits(nMinutes % 60);
}

}  // namespace ftpdeploy
