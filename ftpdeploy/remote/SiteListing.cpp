#include "SiteListing.h"

#include "ListListing.h"
#include "MlsdListing.h"

namespace ftpdeploy {

SiteListing SiteListing::fromMlsd(const std::string& cText) {
    MlsdListing oParsed;
    oParsed.parse(cText);
    SiteListing oListing;
    for (const auto& [cName, oEntry] : oParsed.entries()) {
        SiteEntry oSite;
        oSite._Kind = oEntry._Folder ? SiteEntry::Kind::Folder : SiteEntry::Kind::File;
        oSite._Size = oEntry._Size;
        oSite._Time = oEntry._Time;
        oSite._Precision = oEntry._Time ? TimePrecision::Seconds : TimePrecision::None;
        oListing.add(cName, oSite);
    }
    return oListing;
}

namespace {

// Younger than this, ls shows a file's time of day; older, its year.
constexpr std::int64_t nRecent = 150 * 24 * 60 * 60;

}  // namespace

SiteListing SiteListing::fromList(const std::string& cText, std::int64_t nNow) {
    ListListing oParsed;
    oParsed.parse(cText, nNow);
    SiteListing oListing;
    std::size_t nNamedUndecided = 0;
    for (const auto& [cName, oLine] : oParsed.entries()) {
        SiteEntry oSite;
        switch (oLine._Kind) {
        case ListLine::Kind::File:
            oSite._Kind = SiteEntry::Kind::File;
            oSite._Size = oLine._Entry._Size;
            oSite._Time = oLine._Entry._Time;
            oSite._Precision = oLine._Precision;
            if (oSite._Precision == TimePrecision::Days && oSite._Time &&
                *oSite._Time > nNow - nRecent) {
                // ls gives a recent file its hour: a date alone that is not old is a
                // time in the future (a clock ahead, a time set by hand), which says
                // nothing of the file.
                oSite._Time.reset();
                oSite._Precision = TimePrecision::None;
            }
            break;
        case ListLine::Kind::Folder:
            oSite._Kind = SiteEntry::Kind::Folder;
            break;
        case ListLine::Kind::Link:
        case ListLine::Kind::Other:
            oSite._Kind = SiteEntry::Kind::Other;
            break;
        default:
            ++nNamedUndecided;
            break;
        }
        oListing.add(cName, oSite);
    }
    if (oParsed.undecided() > nNamedUndecided) {
        oListing.addUnreadable();
    }
    return oListing;
}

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
