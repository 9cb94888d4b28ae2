#include "base/FtpTime.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace ftpdeploy {

namespace {

bool digits(const std::string& cText, std::size_t nStart, std::size_t nCount, int& nValue) {
    nValue = 0;
    for (std::size_t nIndex = nStart; nIndex < nStart + nCount; ++nIndex) {
        if (cText[nIndex] < '0' || cText[nIndex] > '9') {
            return false;
        }
        nValue = nValue * 10 + (cText[nIndex] - '0');
    }
    return true;
}

}  // namespace

std::string FtpTime::format(std::int64_t nSeconds) {
    using namespace std::chrono;
    sys_seconds oTime{seconds(nSeconds)};
    sys_days oDay = floor<days>(oTime);
    year_month_day oDate{oDay};
    hh_mm_ss oClock{oTime - oDay};
    std::array<char, 32> aText{};
    std::snprintf(aText.data(), aText.size(), "%04d%02u%02u%02d%02d%02d",
                  static_cast<int>(oDate.year()), static_cast<unsigned>(oDate.month()),
                  static_cast<unsigned>(oDate.day()), static_cast<int>(oClock.hours().count()),
                  static_cast<int>(oClock.minutes().count()),
                  static_cast<int>(oClock.seconds().count()));
    return aText.data();
}

bool FtpTime::parse(const std::string& cText, std::int64_t& nSeconds) {
    using namespace std::chrono;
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
    if (!oDate.ok() || nHour > 23 || nMinute > 59 || nSecond > 60) {
        return false;
    }
    sys_seconds oTime = sys_days(oDate) + hours(nHour) + minutes(nMinute) + seconds(nSecond);
    nSeconds = oTime.time_since_epoch().count();
    return true;
}

}  // namespace ftpdeploy
