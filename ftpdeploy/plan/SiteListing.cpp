#include "plan/SiteListing.h"


namespace ftpdeploy {

std::optional<std::int64_t> SiteListing::truncate(std::int64_t nTime, TimePrecision nPrecision) {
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

void SiteListing::add(const std::string& cName, const SiteEntry& oEntry) {
    auto [oAt, bNew] = _Entries.emplace(cName, oEntry);
    if (!bNew) {
        oAt->second = SiteEntry();
    }
}

void SiteListing::shift(std::int64_t nSeconds) {
    for (auto& [cName, oEntry] : _Entries) {
        if (oEntry._Time && oEntry._Precision == TimePrecision::Minutes) {
            *oEntry._Time += nSeconds;
        }
    }
}

const SiteEntry* SiteListing::find(const std::string& cName) const {
    auto oFound = _Entries.find(cName);
    return oFound == _Entries.end() ? nullptr : &oFound->second;
}

}  // namespace ftpdeploy
