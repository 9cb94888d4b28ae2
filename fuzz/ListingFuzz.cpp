// The LIST reader: no line breaks it, a line it understands names one entry
// that a folder can hold, and the folder it makes of a reply keeps exactly
// the names of the lines it understood, each once.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Expect.h"
#include "base/TextLines.h"
#include "remote/ListLine.h"
#include "remote/ListReply.h"

namespace {

using ftpdeploy::ListLine;
using rtq::fuzz::expect;

// A name a folder can hold: not empty, no "/", no line end or other control byte.
bool isLeafName(const std::string& cName) {
    if (cName.empty()) {
        return false;
    }
    for (char cChar : cName) {
        // Where char is signed, bytes from 0x80 up are negative and would fall below 0x20. The
        // cast keeps names in UTF-8 from being taken for control bytes.
        const unsigned char nChar = static_cast<unsigned char>(cChar);
        if (cChar == '/' || nChar < 0x20 || nChar == 0x7f) {
            return false;
        }
    }
    return true;
}

// The kinds for which a parsed line must carry a name; for the two others the name has to be
// empty.
bool names(ListLine::Kind nKind) {
    return nKind != ListLine::Kind::Undecided && nKind != ListLine::Kind::Total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzedDataProvider oData(pData, nSize);
    // Now, from 1970 to 2100: the year of the lines without one.
    const std::int64_t nNow = oData.ConsumeIntegralInRange<std::int64_t>(0, 4102444800);
    const std::string cText = oData.ConsumeRemainingBytesAsString();

    std::size_t nLines = 0;
    for (const std::string& cLine : ftpdeploy::TextLines::split(cText)) {
        // Empty lines do not count, which makes nLines the upper limit for the reply below. Three
        // lines of which two name the same file may give two entries, but never four.
        nLines += cLine.empty() ? 0 : 1;
        const ListLine oLine = ListLine::parse(cLine, nNow);
        if (names(oLine._Kind)) {
            expect(isLeafName(oLine._Name), "the line [" + cLine + "] names [" + oLine._Name + "]");
            // The name must stand in the line as it is, so the parser may cut but not rewrite.
            expect(cLine.find(oLine._Name) != std::string::npos,
                   "the name [" + oLine._Name + "] is not in its line [" + cLine + "]");
        } else {
            expect(oLine._Name.empty(), "a line not understood names [" + oLine._Name + "]");
        }
        expect(oLine._Kind == ListLine::Kind::File || !oLine._Entry._Size,
               "a size for what is no file: [" + cLine + "]");
        expect(oLine._Kind == ListLine::Kind::Link || oLine._Target.empty(),
               "a link target for what is no link: [" + cLine + "]");
    }

    ftpdeploy::ListReply oReply;
    oReply.parse(cText, nNow);
    expect(oReply.entries().size() + oReply.undecided() <= nLines,
           "more entries and unread lines than lines");
    for (const auto& [cName, oLine] : oReply.entries()) {
        expect(cName == oLine._Name, "the entry [" + cName + "] holds the name [" + oLine._Name + "]");
        // A single line may name "." or "..", but neither may become an entry of the folder.
        expect(isLeafName(cName) && cName != "." && cName != "..", "the entry [" + cName + "]");
        expect(oLine._Kind != ListLine::Kind::Total, "a total line as the entry [" + cName + "]");
    }

    const ftpdeploy::SiteListing oListing = ftpdeploy::ListReply::listing(cText, nNow);
    expect(oListing.entries().size() == oReply.entries().size(),
           "the folder holds other names than the reply");
    for (const auto& [cListed, oEntry] : oListing.entries()) {
        const std::string cName(cListed);
        const ListLine* pLine = oReply.find(cName);
        // Together with the equal sizes above, finding each listed name in the reply shows that
        // neither side has a name the other lacks.
        expect(pLine != nullptr, "the folder holds [" + cName + "], which the reply does not");
        using Kind = ftpdeploy::SiteEntry::Kind;
        // A link, like any kind not named here, becomes Other in the folder, while Undecided is
        // kept so that it is not taken for something known.
        const Kind nWanted = pLine->_Kind == ListLine::Kind::File     ? Kind::File
                             : pLine->_Kind == ListLine::Kind::Folder ? Kind::Folder
                             : pLine->_Kind == ListLine::Kind::Undecided ? Kind::Undecided
                                                                         : Kind::Other;
        expect(oEntry._Kind == nWanted, "[" + cName + "] changed its kind in the folder");
        expect(oEntry._Kind == Kind::File || (!oEntry._Size && !oEntry._Time),
               "[" + cName + "] has a size or time but is no file");
        // Time and precision must come together: either both are there or neither is.
        expect(oEntry._Time.has_value() == (oEntry._Precision != ftpdeploy::TimePrecision::None),
               "[" + cName + "] has a time without a precision or one without a time");
    }
    // A line not understood whose name is not among the entries leaves the folder incomplete.
    const auto nNamedUndecided = static_cast<std::size_t>(
        std::count_if(oReply.entries().begin(), oReply.entries().end(), [](const auto& oEntry) {
            return oEntry.second._Kind == ListLine::Kind::Undecided;
        }));
    // With two undecided lines and two entries of that kind, each such line has its name in the
    // folder, which is complete. With three lines and two entries, one line is unaccounted for and
    // the folder must say so.
    expect(oListing.complete() == (oReply.undecided() == nNamedUndecided),
           "the folder is complete where a line was not read, or incomplete where all were");
    return 0;
}
