/*
 * Converts between seconds since 1970 and the 14 digits of an FTP time with the calendar types of
 * std::chrono. format() is append() on an empty text. parse() reads six fields at fixed places and
 * sets nSeconds only after its last check, so a refused text leaves the caller's value alone.
 */
#include "base/FtpTime.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace ftpdeploy {

namespace {

// Reads nCount digits from nStart without looking at the length: the caller must have made sure
// that they are there.
bool digits(std::string_view cText, std::size_t nStart, std::size_t nCount, int& nValue) {
    nValue = 0;
    for (std::size_t nIndex = nStart; nIndex < nStart + nCount; ++nIndex) {
        if (cText[nIndex] < '0' || cText[nIndex] > '9') {
            return false;
        }
        nValue = nValue * 10 + (cText[nIndex] - '0');
    }
    return true;
}

// nValue in exactly nCount digits, leading zeros included (nValue fits).
void appendDigits(std::string& cText, unsigned nValue, std::size_t nCount) {
    // Filled from the right, as % 10 gives the last digit first. Four places are the room there
    // is, so nCount may be 4 at most.
    std::array<char, 4> aDigits{};
    for (std::size_t nAt = nCount; nAt > 0; --nAt) {
        aDigits[nAt - 1] = static_cast<char>('0' + nValue % 10);
        nValue /= 10;
    }
    cText.append(aDigits.data(), nCount);
}

}  // namespace

std::string FtpTime::format(std::int64_t nSeconds) {
    std::string cText;
    append(cText, nSeconds);
    return cText;
}

void FtpTime::append(std::string& cText, std::int64_t nSeconds) {
    using namespace std::chrono;
    sys_seconds oTime{seconds(nSeconds)};
    // floor rounds down before 1970 too, so the clock part is never negative: -1 gives
    // 19691231235959.
    sys_days oDay = floor<days>(oTime);
    year_month_day oDate{oDay};
    hh_mm_ss oClock{oTime - oDay};
    int nYear = static_cast<int>(oDate.year());
    if (nYear < 0 || nYear > 9999) {
        // Beyond four digits: as printf gives it ("%04d").
        std::array<char, 16> aYear{};
        std::snprintf(aYear.data(), aYear.size(), "%04d", nYear);
        cText += aYear.data();
    } else {
        appendDigits(cText, static_cast<unsigned>(nYear), 4);
    }
    appendDigits(cText, static_cast<unsigned>(oDate.month()), 2);
    appendDigits(cText, static_cast<unsigned>(oDate.day()), 2);
    appendDigits(cText, static_cast<unsigned>(oClock.hours().count()), 2);
    appendDigits(cText, static_cast<unsigned>(oClock.minutes().count()), 2);
    appendDigits(cText, static_cast<unsigned>(oClock.seconds().count()), 2);
}

bool FtpTime::parse(std::string_view cText, std::int64_t& nSeconds) {
    using namespace std::chrono;
    // This length check is what lets digits() read up to index 13.
    if (cText.size() < 14 || (cText.size() > 14 && cText[14] != '.')) {
        return false;
    }
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
    if (!digits(cText, 0, 4, nYear) || !digits(cText, 4, 2, nMonth) ||
        !digits(cText, 6, 2, nDay) || !digits(cText, 8, 2, nHour) ||
        !digits(cText, 10, 2, nMinute) || !digits(cText, 12, 2, nSecond)) {
        return false;
    }
    year_month_day oDate{year(nYear), month(static_cast<unsigned>(nMonth)),
                         day(static_cast<unsigned>(nDay))};
    // ok() refuses days such as 30 February. Second 60, a leap second, is let in and counts as the
    // first second of the next minute.
    if (!oDate.ok() || nHour > 23 || nMinute > 59 || nSecond > 60) {
        return false;
    }
    sys_seconds oTime = sys_days(oDate) + hours(nHour) + minutes(nMinute) + seconds(nSecond);
    nSeconds = oTime.time_since_epoch().count();
    return true;
}

}  // namespace ftpdeploy
