/*
 * Reads the fact lines of MLSD and MLST replies into a kind, a size and a time. A listing goes
 * from parse() through parseLine() into a map by name, which listing() turns into a SiteListing;
 * file() puts the fact line of an MLST reply through the same parseLine(). A size or time that
 * does not parse stays empty and does not fail its line.
 */
#include "remote/MlsdReply.h"

#include "base/AsciiText.h"
#include "base/FtpTime.h"
#include "base/TextLines.h"

namespace ftpdeploy {

void MlsdReply::parse(const std::string& cText) {
    _Entries.clear();
    for (const std::string& cLine : TextLines::split(cText)) {
        std::string cName;
        RemoteEntry oEntry;
        if (parseLine(cLine, cName, oEntry)) {
            // Of two lines with the same name, the later one replaces the earlier.
            _Entries[cName] = oEntry;
        }
    }
}

bool MlsdReply::parseLine(const std::string& cLine, std::string& cName, RemoteEntry& oEntry) {
    // The facts end at the first blank; the name is all that follows it.
    std::size_t nBlank = cLine.find(' ');
    if (nBlank == std::string::npos || nBlank + 1 >= cLine.size()) {
        return false;
    }
    std::string cFacts = cLine.substr(0, nBlank);
    cName = cLine.substr(nBlank + 1);
    std::string cType;
    std::size_t nFact = 0;
    while (nFact < cFacts.size()) {
        std::size_t nSemicolon = cFacts.find(';', nFact);
        // In "type=file;size=3;" the first semicolon is at 9, so the fact is the 9 characters from
        // 0 and the next starts at 10. Without a closing semicolon, npos takes the rest.
        std::string cFact = cFacts.substr(
            nFact, nSemicolon == std::string::npos ? nSemicolon : nSemicolon - nFact);
        nFact = nSemicolon == std::string::npos ? cFacts.size() : nSemicolon + 1;
        std::size_t nEquals = cFact.find('=');
        if (nEquals == std::string::npos) {
            continue;
        }
        std::string cKey = AsciiText::lower(cFact.substr(0, nEquals));
        std::string cValue = cFact.substr(nEquals + 1);
        if (cKey == "type") {
            cType = AsciiText::lower(cValue);
        } else if (cKey == "size") {
            std::uint64_t nSize = 0;
            if (AsciiText::parseNumber(cValue, nSize)) {
                oEntry._Size = nSize;
            }
        } else if (cKey == "modify") {
            std::int64_t nTime = 0;
            if (FtpTime::parse(cValue, nTime)) {
                oEntry._Time = nTime;
            }
        }
    }
    oEntry._Folder = cType == "dir";
    // Types such as "cdir" and "pdir" fail here, with cName and oEntry already filled in, so a
    // caller must check the result before using them.
    return cType == "file" || cType == "dir";
}

std::optional<RemoteEntry> MlsdReply::file(const FtpReply& oReply) {
    if (oReply._Code != 250) {
        return std::nullopt;
    }
    // The fact line starts with one blank; the lines around it carry the code.
    for (std::size_t nIndex = 1; nIndex + 1 < oReply._Lines.size(); ++nIndex) {
        const std::string& cLine = oReply._Lines[nIndex];
        std::string cName;
        RemoteEntry oEntry;
        // The leading blank has to go first: parseLine() ends the facts at the first blank and
        // would find none before it.
        if (cLine.starts_with(' ') && parseLine(cLine.substr(1), cName, oEntry)) {
            // The first line that parses decides; later ones are not looked at.
            if (oEntry._Folder || !oEntry._Size || !oEntry._Time) {
                return std::nullopt;
            }
            return oEntry;
        }
    }
    return std::nullopt;
}

const RemoteEntry* MlsdReply::find(const std::string& cName) const {
    auto oFound = _Entries.find(cName);
    return oFound == _Entries.end() ? nullptr : &oFound->second;
}

SiteListing MlsdReply::listing(const std::string& cText) {
    MlsdReply oParsed;
    oParsed.parse(cText);
    SiteListing oListing;
    oListing.reserveFor(oParsed.entries());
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

}  // namespace ftpdeploy
