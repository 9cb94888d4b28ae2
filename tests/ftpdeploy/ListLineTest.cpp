// LIST lines as vsftpd, ProFTPD, Pure-FTPd and IIS-style servers give them.
#include <gtest/gtest.h>

#include "ListingTimes.h"
#include "plan/SiteListing.h"
#include "remote/ListLine.h"

namespace ftpdeploy {
namespace {

using Kind = ListLine::Kind;

// One line and all that parsing it must give. nSize stays empty for folders, links and devices
// even where the line shows a number, such as the 4096 of a folder.
struct LineCase {
    std::string cLine;
    Kind eKind;
    std::string cName;
    std::optional<std::uint64_t> nSize;
    std::string cTime;  // FtpTime form, empty for none
    // Follows from the form of the date: a clock time gives Minutes, a year alone Days, and a
    // clock time with seconds and a year Seconds.
    TimePrecision ePrecision;
    std::string cTarget;
};

// GoogleTest finds this overload by the argument's type, so it has to stay in the namespace of
// LineCase. A failing case then shows its line instead of the bytes of the struct.
void PrintTo(const LineCase& oCase, std::ostream* pOut) {
    *pOut << '"' << oCase.cLine << '"';
}

class ListLineParses : public testing::TestWithParam<LineCase> {};

// Runs for the lines of each suite instantiated below, whatever server they are modelled on:
// parse() is not told which format to expect and has to recognize it from the line.
TEST_P(ListLineParses, KindNameSizeAndTime) {
    const LineCase& oCase = GetParam();
    // The moment is fixed at 23 December 2026, 21:00, because a date without a year is read
    // relative to it. With the real clock the expected years would go stale.
    ListLine oLine = ListLine::parse(oCase.cLine, at(cNow));
    EXPECT_EQ(oLine._Kind, oCase.eKind);
    EXPECT_EQ(oLine._Name, oCase.cName);
    EXPECT_EQ(oLine._Target, oCase.cTarget);
    // Only a folder itself sets the flag; a link does not, as its line does not tell what the
    // target is.
    EXPECT_EQ(oLine._Entry._Folder, oCase.eKind == Kind::Folder);
    EXPECT_EQ(oLine._Entry._Size, oCase.nSize);
    if (oCase.cTime.empty()) {
        EXPECT_FALSE(oLine._Entry._Time);
    } else {
        EXPECT_EQ(oLine._Entry._Time, at(oCase.cTime));
    }
    EXPECT_EQ(oLine._Precision, oCase.ePrecision);
}

constexpr auto eMinutes = TimePrecision::Minutes;
constexpr auto eDays = TimePrecision::Days;
const std::optional<std::uint64_t> nNoSize;

// A year in place of the clock time leaves the time at midnight with a precision of days. A link
// is split at the first arrow, so "a -> b -> c" is the link a with the target "b -> c".
INSTANTIATE_TEST_SUITE_P(
    Vsftpd, ListLineParses,
    testing::Values(
        LineCase{"-rw-r--r--    1 1000     1000         1234 Dec 02 03:04 index.html", Kind::File,
                 "index.html", 1234u, "20261202030400", eMinutes, ""},
        LineCase{"drwxr-xr-x    2 1000     1000         4096 Jan 15  2020 css", Kind::Folder,
                 "css", nNoSize, "20200115000000", eDays, ""},
        LineCase{"lrwxrwxrwx    1 1000     1000           10 Dec 20 10:00 latest -> index.html",
                 Kind::Link, "latest", nNoSize, "20261220100000", eMinutes, "index.html"},
        LineCase{"lrwxrwxrwx    1 0        0              12 Dec 20 10:00 a -> b -> c", Kind::Link,
                 "a", nNoSize, "20261220100000", eMinutes, "b -> c"}));

// Exactly one blank separates the date from the name, and further ones belong to the name, at its
// end too. The date is the first complete one after a size: the owner "Jan" with group 12 is not
// taken for it, as 42 is neither a time nor a year, and "Jan  1  2020" after the real date stays
// in the name. 5000000000 does not fit in 32 bits, and a device has two numbers where the size
// would be.
INSTANTIATE_TEST_SUITE_P(
    ProFtpd, ListLineParses,
    testing::Values(
        LineCase{"-rw-r--r--   1 ftp      ftp      5000000000 Jul  4 12:30 big file.iso",
                 Kind::File, "big file.iso", 5000000000u, "20260704123000", eMinutes, ""},
        LineCase{"-rw-r--r--   1 ftp      ftp            12 Mar  1  2019  leading blank.txt",
                 Kind::File, " leading blank.txt", 12u, "20190301000000", eDays, ""},
        LineCase{"-rw-r--r--   1 ftp      ftp             0 Nov 30 23:59 two  blanks  inside ",
                 Kind::File, "two  blanks  inside ", 0u, "20261130235900", eMinutes, ""},
        LineCase{"-rw-r--r--   1 ftp      ftp            42 Oct  5 07:06 Jan  1  2020 notes",
                 Kind::File, "Jan  1  2020 notes", 42u, "20261005070600", eMinutes, ""},
        LineCase{"-rw-r--r--   1 Jan      12             42 Oct  5 07:06 owner.txt", Kind::File,
                 "owner.txt", 42u, "20261005070600", eMinutes, ""},
        LineCase{"crw-rw-rw-   1 root     root       1,   3 Oct  5 07:06 null", Kind::Other,
                 "null", nNoSize, "20261005070600", eMinutes, ""}));

// Columns may vary: a "+" can follow the permissions and the group can be missing, so the fields
// cannot be found by counting from the left.
INSTANTIATE_TEST_SUITE_P(
    PureFtpd, ListLineParses,
    testing::Values(
        LineCase{"-rw-r--r--    1 1000       1000                7 Dec 23 20:59 a.txt", Kind::File,
                 "a.txt", 7u, "20261223205900", eMinutes, ""},
        LineCase{"-rw-r--r--+   1 www        www                 7 Dec 23 20:59 acl.txt",
                 Kind::File, "acl.txt", 7u, "20261223205900", eMinutes, ""},
        LineCase{"-rw-r--r--   1 owner           42 Feb 28 08:00 nogroup.txt", Kind::File,
                 "nogroup.txt", 42u, "20260228080000", eMinutes, ""},
        LineCase{"-rw-r--r--   1 user  grp       42 Feb 28 08:00:07 2025 seconds.txt", Kind::File,
                 "seconds.txt", 42u, "20250228080007", TimePrecision::Seconds, ""}));

// The date is month, day, year. A year of two digits up to 69 falls in the 2000s and from 70 in
// the 1900s, so 69 is 2069 and 70 is 1970. 12:04AM is 00:04 and 12:04PM stays 12:04, while a time
// without AM or PM, such as 21:15, is on the 24-hour clock. One blank more than the usual padding
// after <DIR> or the size begins the name.
INSTANTIATE_TEST_SUITE_P(
    Iis, ListLineParses,
    testing::Values(
        LineCase{"12-02-26  03:04PM       <DIR>          aspnet_client", Kind::Folder,
                 "aspnet_client", nNoSize, "20261202150400", eMinutes, ""},
        LineCase{"12-02-26  12:04AM                  703 iisstart.htm", Kind::File,
                 "iisstart.htm", 703u, "20261202000400", eMinutes, ""},
        LineCase{"12-02-26  12:04PM                  703  two  blanks", Kind::File,
                 " two  blanks", 703u, "20261202120400", eMinutes, ""},
        LineCase{"02-16-1999  12:30PM                 1234 old file.txt", Kind::File,
                 "old file.txt", 1234u, "19990216123000", eMinutes, ""},
        LineCase{"01-05-27  21:15       <DIR>           leading", Kind::Folder, " leading",
                 nNoSize, "20270105211500", eMinutes, ""},
        LineCase{"07-04-69  10:00AM 5 x", Kind::File, "x", 5u, "20690704100000", eMinutes, ""},
        LineCase{"07-04-70  10:00AM 5 x", Kind::File, "x", 5u, "19700704100000", eMinutes,
                 ""}));

// A total is a kind of its own rather than Undecided, so that a reply's reader can pass over it
// without counting it as a line it failed to read.
INSTANTIATE_TEST_SUITE_P(
    NotEntries, ListLineParses,
    testing::Values(LineCase{"total 12", Kind::Total, "", nNoSize, "", TimePrecision::None, ""},
                    LineCase{"total 0", Kind::Total, "", nNoSize, "", TimePrecision::None, ""}));

// Nothing is guessed from a line that is not wholly understood.
class ListLineRefuses : public testing::TestWithParam<std::string> {};

// A refused line must leave nothing half read: even where the size or the name was readable before
// the fault, neither may show in the result.
TEST_P(ListLineRefuses, Garbage) {
    ListLine oLine = ListLine::parse(GetParam(), at(cNow));
    EXPECT_EQ(oLine._Kind, Kind::Undecided);
    EXPECT_EQ(oLine._Name, "");
    EXPECT_FALSE(oLine._Entry._Size);
    EXPECT_FALSE(oLine._Entry._Time);
}

// Most lines differ from a good one in a single place. 99999999999999999999 exceeds 64 bits, Feb
// 30 is no date, 03:04:05 with seconds lacks the year that has to follow, and 00:04AM and 13:04PM
// are no hours of a 12-hour clock. A link needs both an arrow and a name before it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListLineRefuses,
    testing::Values(
        "", "hello", "total", "total twelve", "226 Transfer complete",
        "-rw-r--r-- 1 u g abc Dec 02 03:04 f", "-rw-r--r-- 1 u g 12 Foo 02 03:04 f",
        "-rw-r--r-- 1 u g 12 M\xc3\xa4r 02 03:04 f", "-rw-r--r-- 1 u g 12 Feb 30 03:04 f",
        "-rw-r--r-- 1 u g 12 Dec 32 03:04 f", "-rw-r--r-- 1 u g 12 Dec 02 25:04 f",
        "-rw-r--r-- 1 u g 12 Dec 02 03:60 f", "-rw-r--r-- 1 u g 12 Dec 02 3:04 f",
        "-rw-r--r-- 1 u g 12 Dec 02 03:04", "-rw-r--r-- 1 u g 12 Dec 02 03:04 ",
        "-rw-r--r-- 1 u g 12 Dec 02 03:04:05 f", "-rw-r--r-- 1 u g 99999999999999999999 Dec 02 03:04 f",
        "-rw-r--r-- 1 u g -12 Dec 02 03:04 f", "-rw-r--r-- 1 u g 12 Dec 02 03:04 tab\there",
        "-rwxr-xr-q 1 u g 12 Dec 02 03:04 f", "?rw-r--r-- 1 u g 12 Dec 02 03:04 f",
        "lrwxrwxrwx 1 u g 3 Dec 02 03:04 no-arrow", "lrwxrwxrwx 1 u g 3 Dec 02 03:04  -> x",
        // A name no folder holds: the line may lead to another folder's entry.
        "-rw-r--r-- 1 u g 12 Dec 02 03:04 a/b", "drwxr-xr-x 2 u g 0 Dec 02 03:04 ../up",
        "lrwxrwxrwx 1 u g 3 Dec 02 03:04 a/b -> c", "12-02-26  03:04PM       <DIR>          x/y",
        "13-02-26  03:04PM 1 f", "12-32-26  03:04PM 1 f", "12-02-26  13:04PM 1 f",
        "12-02-26  00:04AM 1 f", "12-02-26  03:04XM 1 f", "12-02-26  03:04PM 1x f",
        "12-02-26  03:04PM <DIR>", "12-02-26  03:04PM 12", "12/02/26  03:04PM 1 f",
        "12-02-2  03:04PM 1 f"));

// A date as LIST gives it for recent files, without a year, and the moment it is read at.
struct YearCase {
    std::string cNow;
    std::string cDate;  // "Mon DD HH:MM"
    std::string cTime;  // FtpTime form, empty for undecided
};

void PrintTo(const YearCase& oCase, std::ostream* pOut) {
    *pOut << oCase.cDate << " at " << oCase.cNow;
}

class ListLineYear : public testing::TestWithParam<YearCase> {};

// The date is put into an otherwise good line, so the date alone decides whether the line is
// understood.
TEST_P(ListLineYear, IsInferredFromNow) {
    const YearCase& oCase = GetParam();
    ListLine oLine =
        ListLine::parse("-rw-r--r-- 1 u g 1 " + oCase.cDate + " f", at(oCase.cNow));
    // No time is expected where the date does not exist in the year it would fall in; the whole
    // line is then undecided rather than moved to a neighbouring day.
    if (oCase.cTime.empty()) {
        EXPECT_EQ(oLine._Kind, Kind::Undecided);
    } else {
        EXPECT_EQ(oLine._Kind, Kind::File);
        EXPECT_EQ(oLine._Entry._Time, at(oCase.cTime));
    }
}

// The year is the latest that puts the date at most a day after now. At noon on 31 December 2026,
// "Jan  1 11:00" is 23 hours ahead and so in 2027; at midnight on 15 June 2026, "Jun 16 01:00" is
// 25 hours ahead and so in 2025. Feb 29 read in March 2028 is that year's, but read in March 2027
// it has no day to fall on.
INSTANTIATE_TEST_SUITE_P(
    AroundNewYear, ListLineYear,
    testing::Values(
        YearCase{"20270101003000", "Dec 31 23:50", "20261231235000"},
        YearCase{"20270101003000", "Jan  1 00:10", "20270101001000"},
        // A server whose zone is already in the new year.
        YearCase{"20261231235000", "Jan  1 00:10", "20270101001000"},
        YearCase{"20261231120000", "Jan  1 11:00", "20270101110000"},
        // More than a day ahead is last year's.
        YearCase{"20270101003000", "Jan  2 12:00", "20260102120000"},
        YearCase{"20270101003000", "Dec 30 12:00", "20261230120000"},
        YearCase{"20260615000000", "Jun 15 23:00", "20260615230000"},
        YearCase{"20260615000000", "Jun 16 01:00", "20250616010000"},
        YearCase{"20280301000000", "Feb 29 10:00", "20280229100000"},
        YearCase{"20270301000000", "Feb 29 10:00", ""}));

}  // namespace
}  // namespace ftpdeploy
