#include "remote/ListReply.h"

#include "base/TextLines.h"

namespace ftpdeploy {

void ListReply::parse(const std::string& cText, std::int64_t nNow) {
    _Entries.clear();
    _Undecided = 0;
    // Line by line, each moved into its place: a listing of many files is not copied.
    TextLines::each(cText, [&](const std::string& cLine) {
        if (cLine.empty()) {
            return;
        }
        ListLine oLine = ListLine::parse(cLine, nNow);
        if (oLine._Kind == ListLine::Kind::Undecided) {
            ++_Undecided;
        } else if (oLine._Kind != ListLine::Kind::Total && oLine._Name != "." &&
                   oLine._Name != "..") {
            // One name twice is a listing not to be trusted for it.
            auto oAt = _Entries.lower_bound(oLine._Name);
            if (oAt != _Entries.end() && oAt->first == oLine._Name) {
                oAt->second = ListLine();
                oAt->second._Name = oAt->first;
                ++_Undecided;
            } else {
                std::string cName = oLine._Name;
                _Entries.emplace_hint(oAt, std::move(cName), std::move(oLine));
            }
        }
    });
}

const ListLine* ListReply::find(const std::string& cName) const {
    auto oFound = _Entries.find(cName);
    return oFound == _Entries.end() ? nullptr : &oFound->second;
}

namespace {

// Younger than this, ls shows a file's time of day; older, its year.
constexpr std::int64_t nRecent = 150 * 24 * 60 * 60;

}  // namespace

SiteListing ListReply::listing(const std::string& cText, std::int64_t nNow) {
    ListReply oParsed;
    oParsed.parse(cText, nNow);
    SiteListing oListing;
    oListing.reserveFor(oParsed.entries());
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

}  // namespace ftpdeploy
