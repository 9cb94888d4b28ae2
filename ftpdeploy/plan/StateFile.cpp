#include "plan/StateFile.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/AsciiText.h"
#include "base/FtpTime.h"
#include "base/TextLines.h"

namespace ftpdeploy {

namespace {

const std::string cFirstHeader = "ftpdeploy-state 1";
const std::string cHeader = "ftpdeploy-state 2";

// Paths end each line, so line ends and "%" in them are escaped as %XX.
void appendEscaped(std::string& cResult, std::string_view cPath) {
    static constexpr const char* cHex = "0123456789ABCDEF";
    for (char cChar : cPath) {
        unsigned char nChar = static_cast<unsigned char>(cChar);
        if (nChar < 0x20 || nChar == 0x7f || cChar == '%') {
            cResult += '%';
            cResult += cHex[nChar >> 4];
            cResult += cHex[nChar & 0x0f];
        } else {
            cResult += cChar;
        }
    }
}

std::string escape(std::string_view cPath) {
    std::string cResult;
    appendEscaped(cResult, cPath);
    return cResult;
}

void appendNumber(std::string& cText, std::uint64_t nValue) {
    std::array<char, 24> aDigits{};
    auto [pEnd, nError] = std::to_chars(aDigits.data(), aDigits.data() + aDigits.size(), nValue);
    cText.append(aDigits.data(), pEnd);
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

bool unescape(std::string_view cText, std::string& cPath) {
    cPath.clear();
    for (std::size_t nIndex = 0; nIndex < cText.size(); ++nIndex) {
        if (cText[nIndex] != '%') {
            cPath += cText[nIndex];
            continue;
        }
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

// The next word of a line, up to a blank; false at its end.
bool nextWord(std::string_view cLine, std::size_t& nAt, std::string_view& cWord) {
    std::size_t nEnd = cLine.find(' ', nAt);
    if (nEnd == std::string_view::npos) {
        return false;
    }
    cWord = cLine.substr(nAt, nEnd - nAt);
    nAt = nEnd + 1;
    return true;
}

// A file's line, into cLine (its room kept from line to line).
void fileLine(std::string& cLine, std::string_view cPath, const StateEntry& oEntry) {
    cLine.assign("file ");
    appendNumber(cLine, oEntry._Size);
    cLine += ' ';
    FtpTime::append(cLine, oEntry._LocalTime);
    cLine += ' ';
    if (oEntry._ServerSize) {
        appendNumber(cLine, *oEntry._ServerSize);
    } else {
        cLine += '-';
    }
    cLine += ' ';
    if (oEntry._ServerTime) {
        FtpTime::append(cLine, *oEntry._ServerTime);
    } else {
        cLine += '-';
    }
    cLine += ' ';
    appendEscaped(cLine, cPath);
    cLine += '\n';
}

// What a line shows of itself in a note: enough to find it, nothing that breaks the line.
std::string shown(const std::string& cLine) {
    std::string cText = escape(cLine.substr(0, 80));
    return cLine.size() > 80 ? cText + "..." : cText;
}

}  // namespace

bool StateFile::isInside(std::string_view cPath) {
    if (cPath.empty()) {
        return false;
    }
    std::size_t nStart = 0;
    while (true) {
        std::size_t nEnd = cPath.find('/', nStart);
        std::string_view cName = cPath.substr(nStart, nEnd == std::string_view::npos ? nEnd : nEnd - nStart);
        if (cName.empty() || cName == "." || cName == "..") {
            return false;
        }
        if (nEnd == std::string_view::npos) {
            break;
        }
        nStart = nEnd + 1;
    }
    for (char cChar : cPath) {
        unsigned char nChar = static_cast<unsigned char>(cChar);
        if (nChar < 0x20 || nChar == 0x7f || cChar == '\\') {
            return false;
        }
    }
    return true;
}

bool StateFile::parseEntry(std::string_view cLine, bool bFirstFormat, Written& oWritten) {
    std::size_t nAt = 0;
    std::string_view cKind = "file";
    if (!bFirstFormat && !nextWord(cLine, nAt, cKind)) {
        return false;
    }
    std::string& cPath = oWritten._Path;
    if (cKind == "folder") {
        if (!unescape(cLine.substr(nAt), cPath) || !isInside(cPath)) {
            return false;
        }
        _Folders.insert(cPath);
        oWritten._Rank = 1;
        oWritten._Line.assign("folder ");
        appendEscaped(oWritten._Line, cPath);
        return true;
    }
    if (cKind == "destination" && _Destination.empty()) {
        oWritten._Rank = 0;
        oWritten._Line.assign("destination ");
        cPath.clear();
        if (!unescape(cLine.substr(nAt), _Destination) || _Destination.empty()) {
            return false;
        }
        appendEscaped(oWritten._Line, _Destination);
        return true;
    }
    // file size localtime [serversize] servertime path
    std::string_view cSize, cLocal, cServerSize = "-", cServerTime;
    if (cKind != "file" || !nextWord(cLine, nAt, cSize) || !nextWord(cLine, nAt, cLocal) ||
        (!bFirstFormat && !nextWord(cLine, nAt, cServerSize)) ||
        !nextWord(cLine, nAt, cServerTime)) {
        return false;
    }
    StateEntry oEntry;
    std::uint64_t nServerSize = 0;
    std::int64_t nServerTime = 0;
    if (!AsciiText::parseNumber(cSize, oEntry._Size) ||
        !FtpTime::parse(cLocal, oEntry._LocalTime) ||
        (cServerSize != "-" && !AsciiText::parseNumber(cServerSize, nServerSize)) ||
        (cServerTime != "-" && !FtpTime::parse(cServerTime, nServerTime)) ||
        !unescape(cLine.substr(nAt), cPath) || !isInside(cPath)) {
        return false;
    }
    if (cServerSize != "-") {
        oEntry._ServerSize = nServerSize;
    } else if (bFirstFormat) {
        // The first format kept a file only while the server held it at the size sent.
        oEntry._ServerSize = oEntry._Size;
    }
    if (cServerTime != "-") {
        oEntry._ServerTime = nServerTime;
    }
    // Settled once the whole file is read.
    _Entries.append(cPath, oEntry);
    oWritten._Rank = 2;
    fileLine(oWritten._Line, cPath, oEntry);
    oWritten._Line.pop_back();
    return true;
}

bool StateFile::parse(const std::string& cText, std::vector<std::string>& aNotes) {
    _Destination.clear();
    _Entries.clear();
    _Folders.clear();
    // An entry a line, no room to grow into nor a copy to shed it; yet no more
    // than lines of the shortest entry could fill ("0 YYYYMMDDHHMMSS - x", 20 bytes).
    std::size_t nLines = static_cast<std::size_t>(std::count(cText.begin(), cText.end(), '\n')) + 1;
    _Entries.reserve(std::min(nLines, cText.size() / 20 + 1), 0);
    // Line by line: the text is never held twice.
    enum class Header { Unread, Known, Other } nHeader = Header::Unread;
    bool bFirstFormat = false;
    // Whether text() gives cText again: each line as text() writes it, in its
    // order (destination, folders, files, each in the order of the paths, none twice).
    bool bAsWritten = !cText.empty() && cText.back() == '\n';
    std::size_t nBytes = 0;
    Written oWritten, oLast;
    oLast._Rank = -1;
    TextLines::each(cText, [&](const std::string& cLine) {
        nBytes += cLine.size() + 1;
        if (nHeader == Header::Unread) {
            bFirstFormat = cLine == cFirstHeader;
            nHeader = bFirstFormat || cLine == cHeader ? Header::Known : Header::Other;
            bAsWritten = bAsWritten && cLine == cHeader;
        } else if (nHeader == Header::Known && !parseEntry(cLine, bFirstFormat, oWritten)) {
            aNotes.push_back("an entry of the state file is unreadable, left out: " + shown(cLine));
            bAsWritten = false;
        } else if (bAsWritten) {
            bAsWritten = oWritten._Line == cLine &&
                         (oWritten._Rank > oLast._Rank ||
                          (oWritten._Rank == oLast._Rank && oWritten._Rank > 0 && oLast._Path < oWritten._Path));
            std::swap(oLast, oWritten);
        }
    });
    // A path given twice: its last entry counts.
    _Entries.settle([](StateEntry& oKept, const StateEntry& oLater) { oKept = oLater; });
    // Line ends of "\r\n" left no trace in the lines.
    _AsWritten = bAsWritten && nHeader == Header::Known && nBytes == cText.size();
    return nHeader == Header::Known;
}

std::string StateFile::text() const {
    return text(0, nullptr);
}

std::string StateFile::text(std::size_t nAdded, const Added& fnAdded) const {
    std::string cLine;
    // Both sorted by path: merged, an added entry in place of the file's own.
    auto fnEach = [&](const auto& fnWrite) {
        fnWrite(cHeader + "\n");
        if (!_Destination.empty()) {
            fnWrite("destination " + escape(_Destination) + "\n");
        }
        for (const std::string& cPath : _Folders) {
            fnWrite("folder " + escape(cPath) + "\n");
        }
        auto fnFile = [&](std::string_view cPath, const StateEntry& oEntry) {
            fileLine(cLine, cPath, oEntry);
            fnWrite(cLine);
        };
        auto oOwn = _Entries.begin();
        std::string_view cAdded;
        StateEntry oAdded;
        for (std::size_t nAt = 0; nAt < nAdded; ++nAt) {
            fnAdded(nAt, cAdded, oAdded);
            for (; oOwn != _Entries.end() && (*oOwn).first < cAdded; ++oOwn) {
                fnFile((*oOwn).first, (*oOwn).second);
            }
            if (oOwn != _Entries.end() && (*oOwn).first == cAdded) {
                ++oOwn;
            }
            fnFile(cAdded, oAdded);
        }
        for (; oOwn != _Entries.end(); ++oOwn) {
            fnFile((*oOwn).first, (*oOwn).second);
        }
    };
    // Measured first: a site's state file is held once, at its own size.
    std::size_t nSize = 0;
    fnEach([&](const std::string& cPart) { nSize += cPart.size(); });
    std::string cText;
    cText.reserve(nSize);
    fnEach([&](const std::string& cPart) { cText += cPart; });
    return cText;
}

void StateFile::set(std::string_view cPath, const StateEntry& oEntry) {
    _AsWritten = false;
    *_Entries.put(cPath, oEntry).first = oEntry;
}

void StateFile::remove(std::string_view cPath) {
    _AsWritten = false;
    _Entries.erase(cPath);
    _Folders.erase(std::string(cPath));
}

void StateFile::remove(const std::set<std::string>& aPaths) {
    if (aPaths.empty()) {
        return;
    }
    _AsWritten = false;
    _Entries.eraseIf([&](std::string_view cPath, const StateEntry&) {
        return aPaths.count(std::string(cPath)) > 0;
    });
    for (const std::string& cPath : aPaths) {
        _Folders.erase(cPath);
    }
}

void StateFile::keepOnly(std::vector<std::string_view> aPaths) {
    _AsWritten = false;
    std::sort(aPaths.begin(), aPaths.end());
    _Entries.eraseIf([&](std::string_view cPath, const StateEntry&) {
        return !std::binary_search(aPaths.begin(), aPaths.end(), cPath);
    });
    _Folders.clear();
}

}  // namespace ftpdeploy
