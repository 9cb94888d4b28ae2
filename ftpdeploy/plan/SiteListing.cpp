/*
 * Cuts times to a listing's precision and gathers one folder's entries, so that doubtful names
 * stay undecided and local times can be moved to UTC afterwards.
 */
#include "plan/SiteListing.h"


namespace ftpdeploy {

std::optional<std::int64_t> SiteListing::truncate(std::int64_t nTime, TimePrecision nPrecision) {
    // At Minutes, 125 becomes 120 and -1 becomes -60.
    std::int64_t nUnit = 1;
    switch (nPrecision) {
    case TimePrecision::None:
        return std::nullopt;
    case TimePrecision::Days:
        nUnit = 24 * 60 * 60;
        break;
    case TimePrecision::Minutes:
        nUnit = 60;
        break;
    case TimePrecision::Seconds:
        break;
    }
    // Down also before 1970, where % gives a negative rest.
    return nTime - ((nTime % nUnit) + nUnit) % nUnit;
}

void SiteListing::add(std::string_view cName, const SiteEntry& oEntry) {
    auto [pAt, bNew] = _Entries.put(cName, oEntry);
    // Neither line can be believed, so the first entry is blanked too.
    if (!bNew) {
        *pAt = SiteEntry();
    }
}

// Not idempotent: a second call moves the times again.
void SiteListing::shift(std::int64_t nSeconds) {
    _Entries.change([nSeconds](std::string_view, SiteEntry& oEntry) {
        if (oEntry._Time && oEntry._Precision == TimePrecision::Minutes) {
            *oEntry._Time += nSeconds;
        }
    });
}

}  // namespace ftpdeploy
