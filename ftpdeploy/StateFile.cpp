/*
 * Turns a table of paths into line-based text and back, so that one run can leave the next what it
 * knew of the files it sent. Writing gives a header and one line per entry; reading demands the
 * same header and takes each line apart at its first three spaces. The path comes last on its
 * line, so spaces in it need no escape, while control characters and "%" do. Reading is all or
 * nothing: one malformed line leaves the table empty.
 */
#include "StateFile.h"

#include <array>
#include <cstdio>

#include "AsciiText.h"
#include "FtpTime.h"
#include "TextLines.h"

namespace ftpdeploy {

namespace {

const std::string cHeader = "ftpdeploy-state 1";

// Paths end each line, so line ends and "%" in them are escaped as %XX.
std::string escape(const std::string& cPath) {
    std::string cResult;
    for (char cChar : cPath) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the < 0x20
        // test; the cast keeps such bytes as they are.
        unsigned char nChar = static_cast<unsigned char>(cChar);
        if (nChar < 0x20 || nChar == 0x7f || cChar == '%') {
            // Room for "%", two hex digits and the closing null: a line feed becomes "%0A", "%"
            // itself "%25".
            std::array<char, 4> aCode{};
            std::snprintf(aCode.data(), aCode.size(), "%%%02X", nChar);
            cResult += aCode.data();
        } else {
            cResult += cChar;
        }
    }
    return cResult;
}

int hexValue(char cChar) {
    if (cChar >= '0' && cChar <= '9') {
        return cChar - '0';
    }
    if (cChar >= 'A' && cChar <= 'F') {
        return cChar - 'A' + 10;
    }
    if (cChar >= 'a' && cChar <= 'f') {
        return cChar - 'a' + 10;
    }
    return -1;
}

bool unescape(const std::string& cText, std::string& cPath) {
    cPath.clear();
    for (std::size_t nIndex = 0; nIndex < cText.size(); ++nIndex) {
        if (cText[nIndex] != '%') {
            cPath += cText[nIndex];
            continue;
        }
        // Both digits must be there: "%4" has size 2, and 0 + 2 >= 2 fails it, while "%41" passes
        // and gives 4 * 16 + 1 = 65, "A".
        if (nIndex + 2 >= cText.size()) {
            return false;
        }
        int nHigh = hexValue(cText[nIndex + 1]);
        int nLow = hexValue(cText[nIndex + 2]);
        if (nHigh < 0 || nLow < 0) {
            return false;
        }
        cPath += static_cast<char>(nHigh * 16 + nLow);
        nIndex += 2;
    }
    return true;
}

}  // namespace

const std::string& StateFile::name() {
    static const std::string cName = ".ftpdeploy-state";
    return cName;
}

bool StateFile::parse(const std::string& cText) {
    _Entries.clear();
    std::map<std::string, StateEntry> aEntries;
    std::vector<std::string> aLines;
    if (!TextLines::afterHeader(cText, cHeader, aLines)) {
        return false;
    }
    for (const std::string& cLine : aLines) {
        // size localtime servertime path
        std::size_t nFirst = cLine.find(' ');
        // A missing space carries npos on to nThird, so the one check below covers all three. The
        // search stops at the third space: a path "a b.txt" stays whole.
        std::size_t nSecond = nFirst == std::string::npos ? nFirst : cLine.find(' ', nFirst + 1);
        std::size_t nThird = nSecond == std::string::npos ? nSecond : cLine.find(' ', nSecond + 1);
        if (nThird == std::string::npos) {
            return false;
        }
        StateEntry oEntry;
        std::string cPath;
        if (!AsciiText::parseNumber(cLine.substr(0, nFirst), oEntry._Size) ||
            !FtpTime::parse(cLine.substr(nFirst + 1, nSecond - nFirst - 1), oEntry._LocalTime) ||
            !FtpTime::parse(cLine.substr(nSecond + 1, nThird - nSecond - 1), oEntry._ServerTime) ||
            !unescape(cLine.substr(nThird + 1), cPath) || cPath.empty()) {
            return false;
        }
        // A path listed twice keeps its last line.
        aEntries[cPath] = oEntry;
    }
    _Entries = std::move(aEntries);
    return true;
}

std::string StateFile::text() const {
    std::string cText = cHeader + "\n";
    // The map is sorted by path, so equal entries give equal text whatever the order of the set()
    // calls.
    for (const auto& [cPath, oEntry] : _Entries) {
        cText += std::to_string(oEntry._Size) + " " + FtpTime::format(oEntry._LocalTime) + " " +
                 FtpTime::format(oEntry._ServerTime) + " " + escape(cPath) + "\n";
    }
    return cText;
}

const StateEntry* StateFile::find(const std::string& cPath) const {
    auto oFound = _Entries.find(cPath);
    return oFound == _Entries.end() ? nullptr : &oFound->second;
}

void StateFile::set(const std::string& cPath, const StateEntry& oEntry) {
    _Entries[cPath] = oEntry;
}

}  // namespace ftpdeploy
