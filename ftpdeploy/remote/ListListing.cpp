/*
 * Turns a LIST reply into entries found by name and counts the lines that could not be understood,
 * so a name that find() does not know may still stand in one of those.
 */
#include "ListListing.h"

#include "TextLines.h"

namespace ftpdeploy {

void ListListing::parse(const std::string& cText, std::int64_t nNow) {
    _Entries.clear();
    _Undecided = 0;
    for (const std::string& cLine : TextLines::split(cText)) {
        if (cLine.empty()) {
            continue;
        }
        ListLine oLine = ListLine::parse(cLine, nNow);
        if (oLine._Kind == ListLine::Kind::Undecided) {
            ++_Undecided;
        } else if (oLine._Kind != ListLine::Kind::Total && oLine._Name != "." &&
                   oLine._Name != "..") {
            // One name twice is a listing not to be trusted for it.
            auto [oAt, bNew] = _Entries.emplace(oLine._Name, oLine);
            // The entry is blanked, not erased, so a third line of the same name lands here too:
            // three such lines add two to _Undecided.
            if (!bNew) {
                oAt->second = ListLine();
                oAt->second._Name = oLine._Name;
                ++_Undecided;
            }
        }
    }
}

const ListLine* ListListing::find(const std::string& cName) const {
    auto oFound = _Entries.find(cName);
    return oFound == _Entries.end() ? nullptr : &oFound->second;
}

}  // namespace ftpdeploy
