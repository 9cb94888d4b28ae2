#include "remote/ListLine.h"

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "base/AsciiText.h"

namespace ftpdeploy {

namespace {

// A blank-separated word of the line and where it starts: a view of the line.
struct Word {
    std::string_view _Text;
    std::size_t _Start = 0;
    std::size_t end() const { return _Start + _Text.size(); }
};

// At most nMost words: a line has few, so they are held in place, not on the heap.
constexpr std::size_t nMostWords = 10;
struct Words {
    std::array<Word, nMostWords> _Words;
    std::size_t _Count = 0;
    std::size_t size() const { return _Count; }
    const Word& operator[](std::size_t nAt) const { return _Words[nAt]; }
};

Words wordsOf(std::string_view cLine, std::size_t nMost) {
    Words aWords;
    std::size_t nAt = 0;
    while (aWords._Count < nMost) {
        nAt = cLine.find_first_not_of(' ', nAt);
        if (nAt == std::string_view::npos) {
            break;
        }
        std::size_t nEnd = cLine.find(' ', nAt);
        if (nEnd == std::string_view::npos) {
            nEnd = cLine.size();
        }
        aWords._Words[aWords._Count++] = {cLine.substr(nAt, nEnd - nAt), nAt};
        nAt = nEnd;
    }
    return aWords;
}

bool smallNumber(std::string_view cText, std::size_t nMinDigits, std::size_t nMaxDigits,
                 int& nValue) {
    std::uint64_t nNumber = 0;
    if (cText.size() < nMinDigits || cText.size() > nMaxDigits ||
        !AsciiText::parseNumber(cText, nNumber)) {
        return false;
    }
    nValue = static_cast<int>(nNumber);
    return true;
}

std::optional<std::int64_t> secondsOf(int nYear, int nMonth, int nDay, int nHour, int nMinute,
                                      int nSecond) {
    using namespace std::chrono;
    year_month_day oDate{year(nYear), month(static_cast<unsigned>(nMonth)),
                         day(static_cast<unsigned>(nDay))};
    if (!oDate.ok() || nHour > 23 || nMinute > 59 || nSecond > 59) {
        return std::nullopt;
    }
    sys_seconds oTime = sys_days(oDate) + hours(nHour) + minutes(nMinute) + seconds(nSecond);
    return oTime.time_since_epoch().count();
}

int monthOf(std::string_view cText) {
    static const std::array<const char*, 12> aMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (cText.size() != 3) {
        return 0;
    }
    std::array<char, 3> aLower{};
    for (std::size_t nAt = 0; nAt < aLower.size(); ++nAt) {
        char cChar = cText[nAt];
        aLower[nAt] = cChar >= 'A' && cChar <= 'Z' ? static_cast<char>(cChar - 'A' + 'a') : cChar;
    }
    for (std::size_t nIndex = 0; nIndex < aMonths.size(); ++nIndex) {
        if (std::string_view(aLower.data(), aLower.size()) == aMonths[nIndex]) {
            return static_cast<int>(nIndex) + 1;
        }
    }
    return 0;
}

// "HH:MM" or "HH:MM:SS".
bool clockOf(std::string_view cText, int& nHour, int& nMinute, std::optional<int>& nSecond) {
    if (cText.size() != 5 && cText.size() != 8) {
        return false;
    }
    if (cText[2] != ':' || !smallNumber(cText.substr(0, 2), 2, 2, nHour) ||
        !smallNumber(cText.substr(3, 2), 2, 2, nMinute)) {
        return false;
    }
    nSecond.reset();
    if (cText.size() == 8) {
        int nValue = 0;
        if (cText[5] != ':' || !smallNumber(cText.substr(6, 2), 2, 2, nValue)) {
            return false;
        }
        nSecond = nValue;
    }
    return true;
}

// A recent file shows no year: it is the latest that does not put the time
// more than a day ahead of now (the server's zone may be ahead of UTC).
std::optional<std::int64_t> recentTime(int nMonth, int nDay, int nHour, int nMinute,
                                       std::int64_t nNow) {
    using namespace std::chrono;
    constexpr std::int64_t nDaySeconds = 24 * 60 * 60;
    int nYear = static_cast<int>(year_month_day{floor<days>(sys_seconds{seconds(nNow)})}.year());
    for (int nCandidate = nYear + 1; nCandidate >= nYear - 1; --nCandidate) {
        std::optional<std::int64_t> nTime = secondsOf(nCandidate, nMonth, nDay, nHour, nMinute, 0);
        if (nTime && *nTime <= nNow + nDaySeconds) {
            return nTime;
        }
    }
    return std::nullopt;
}

// The name follows its last field after exactly one blank, so that blanks
// it begins with stay; an empty name leaves the line undecided.
ListLine named(ListLine oLine, const std::string& cLine, std::size_t nAfterField) {
    if (oLine._Kind == ListLine::Kind::Undecided || nAfterField + 1 >= cLine.size() ||
        cLine[nAfterField] != ' ') {
        return ListLine();
    }
    oLine._Name = cLine.substr(nAfterField + 1);
    return oLine;
}

ListLine kindAndSize(ListLine oLine, char cType, std::string_view cSize) {
    switch (cType) {
        case '-': {
            std::uint64_t nSize = 0;
            if (!AsciiText::parseNumber(cSize, nSize)) {
                return ListLine();
            }
            oLine._Kind = ListLine::Kind::File;
            oLine._Entry._Size = nSize;
            break;
        }
        case 'd':
            oLine._Kind = ListLine::Kind::Folder;
            oLine._Entry._Folder = true;
            break;
        case 'l':
            oLine._Kind = ListLine::Kind::Link;
            break;
        default:
            oLine._Kind = ListLine::Kind::Other;
            break;
    }
    return oLine;
}

// "-rw-r--r-- 1 owner group 1234 Jan  2 03:04 name", the group or the link
// count left out by some servers; "Jan  2  2020" for older files and
// "Jan  2 03:04:05 2020" where the server gives seconds.
ListLine unixLine(const std::string& cLine, std::int64_t nNow) {
    const std::string cTypes = "-dlbcps";
    if (cLine.size() < 10 || cTypes.find(cLine[0]) == std::string::npos) {
        return ListLine();
    }
    for (std::size_t nIndex = 1; nIndex < 10; ++nIndex) {
        if (std::string("rwxsStTl-").find(cLine[nIndex]) == std::string::npos) {
            return ListLine();
        }
    }
    Words aWords = wordsOf(cLine, 10);
    // The date's month is the first month name right after a number (the
    // size), from the usual place on; names of owners stand before it.
    for (std::size_t nMonthAt = 3; nMonthAt + 2 < aWords.size(); ++nMonthAt) {
        int nMonth = monthOf(aWords[nMonthAt]._Text);
        std::uint64_t nSize = 0;
        int nDay = 0;
        if (nMonth == 0 || !AsciiText::parseNumber(aWords[nMonthAt - 1]._Text, nSize) ||
            !smallNumber(aWords[nMonthAt + 1]._Text, 1, 2, nDay)) {
            continue;
        }
        ListLine oLine;
        const Word& oClock = aWords[nMonthAt + 2];
        int nHour = 0, nMinute = 0, nYear = 0;
        std::optional<int> nSecond;
        std::size_t nFieldEnd = oClock.end();
        if (smallNumber(oClock._Text, 4, 4, nYear)) {
            oLine._Entry._Time = secondsOf(nYear, nMonth, nDay, 0, 0, 0);
            oLine._Precision = TimePrecision::Days;
        } else if (clockOf(oClock._Text, nHour, nMinute, nSecond) && nSecond) {
            if (nMonthAt + 3 >= aWords.size() ||
                !smallNumber(aWords[nMonthAt + 3]._Text, 4, 4, nYear)) {
                return ListLine();
            }
            nFieldEnd = aWords[nMonthAt + 3].end();
            oLine._Entry._Time = secondsOf(nYear, nMonth, nDay, nHour, nMinute, *nSecond);
            oLine._Precision = TimePrecision::Seconds;
        } else if (clockOf(oClock._Text, nHour, nMinute, nSecond)) {
            oLine._Entry._Time = recentTime(nMonth, nDay, nHour, nMinute, nNow);
            oLine._Precision = TimePrecision::Minutes;
        } else {
            return ListLine();
        }
        if (!oLine._Entry._Time) {
            return ListLine();
        }
        oLine = named(kindAndSize(oLine, cLine[0], aWords[nMonthAt - 1]._Text), cLine,
                      nFieldEnd);
        if (oLine._Kind == ListLine::Kind::Link) {
            std::size_t nArrow = oLine._Name.find(" -> ");
            if (nArrow == std::string::npos || nArrow == 0) {
                return ListLine();
            }
            oLine._Target = oLine._Name.substr(nArrow + 4);
            oLine._Name.resize(nArrow);
        }
        return oLine;
    }
    return ListLine();
}

// "01-02-20  03:04PM       <DIR>          name" or "... 1234 name"; the year
// may have four digits and the clock 24 hours.
ListLine dosLine(const std::string& cLine) {
    Words aWords = wordsOf(cLine, 3);
    if (aWords.size() < 3) {
        return ListLine();
    }
    std::string_view cDate = aWords[0]._Text;
    int nMonth = 0, nDay = 0, nYear = 0;
    if ((cDate.size() != 8 && cDate.size() != 10) || cDate[2] != '-' || cDate[5] != '-' ||
        !smallNumber(cDate.substr(0, 2), 2, 2, nMonth) ||
        !smallNumber(cDate.substr(3, 2), 2, 2, nDay) ||
        !smallNumber(cDate.substr(6), 2, 4, nYear)) {
        return ListLine();
    }
    if (cDate.size() == 8) {
        nYear += nYear < 70 ? 2000 : 1900;
    }
    std::string cClock = AsciiText::upper(std::string(aWords[1]._Text));
    int nHour = 0, nMinute = 0;
    std::optional<int> nSecond;
    bool bHalfDay = cClock.size() == 7 && (cClock.ends_with("AM") || cClock.ends_with("PM"));
    if (!clockOf(bHalfDay ? cClock.substr(0, 5) : cClock, nHour, nMinute, nSecond) || nSecond) {
        return ListLine();
    }
    if (bHalfDay) {
        if (nHour < 1 || nHour > 12) {
            return ListLine();
        }
        nHour = nHour % 12 + (cClock.ends_with("PM") ? 12 : 0);
    }
    ListLine oLine;
    oLine._Entry._Time = secondsOf(nYear, nMonth, nDay, nHour, nMinute, 0);
    oLine._Precision = TimePrecision::Minutes;
    if (!oLine._Entry._Time) {
        return ListLine();
    }
    const Word& oWhat = aWords[2];
    if (oWhat._Text != "<DIR>") {
        return named(kindAndSize(oLine, '-', oWhat._Text), cLine, oWhat.end());
    }
    // Folder names stand in the size column's place, ten blanks after
    // "<DIR>"; blanks beyond those belong to the name.
    std::size_t nName = cLine.find_first_not_of(' ', oWhat.end());
    if (nName == std::string::npos) {
        return ListLine();
    }
    nName = std::min(nName, oWhat.end() + 10);
    return named(kindAndSize(oLine, 'd', ""), cLine, nName - 1);
}

}  // namespace

ListLine ListLine::parse(const std::string& cLine, std::int64_t nNow) {
    if (AsciiText::hasControlCharacter(cLine)) {
        return ListLine();
    }
    Words aWords = wordsOf(cLine, 3);
    std::uint64_t nBlocks = 0;
    if (aWords.size() == 2 && aWords[0]._Text == "total" &&
        AsciiText::parseNumber(aWords[1]._Text, nBlocks)) {
        ListLine oLine;
        oLine._Kind = Kind::Total;
        return oLine;
    }
    ListLine oLine = !cLine.empty() && cLine[0] >= '0' && cLine[0] <= '9' ? dosLine(cLine)
                                                                         : unixLine(cLine, nNow);
    // No name in a folder holds "/": a line that gives one says nothing to rely on.
    return oLine._Name.find('/') == std::string::npos ? oLine : ListLine();
}

}  // namespace ftpdeploy
