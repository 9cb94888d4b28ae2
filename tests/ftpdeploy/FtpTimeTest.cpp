// The FTP time form, always UTC.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/FtpTime.h"

namespace ftpdeploy {
namespace {

// Checks FtpTime in both directions between seconds since 1970 and the digits YYYYMMDDHHMMSS. The
// first table runs each pair through format() and parse(), so the two must be exact inverses
// there; it includes 29 February 2000, a leap day in a century year.
TEST(FtpTime, FormatsAndParsesUtc) {
    const std::vector<std::pair<std::int64_t, std::string>> aCases{
        {0, "19700101000000"},
        {1577934245, "20200102030405"},
        {951782400, "20000229000000"},
        {4102444799, "20991231235959"}};
    for (const auto& [nSeconds, cText] : aCases) {
        EXPECT_EQ(FtpTime::format(nSeconds), cText);
        std::int64_t nParsed = -1;
        ASSERT_TRUE(FtpTime::parse(cText, nParsed)) << cText;
        EXPECT_EQ(nParsed, nSeconds);
    }
    std::int64_t nParsed = -1;
    // A fraction of a second is accepted and dropped.
    ASSERT_TRUE(FtpTime::parse("20200102030405.123", nParsed));
    EXPECT_EQ(nParsed, 1577934245);
}

TEST(FtpTime, FormatsEveryYearWithAtLeastFourDigitsAndAppends) {
    // -1 is the last second of 1969. Year 999 is padded to 0999, and one second after 9999 ends
    // the text grows to 15 characters.
    const std::vector<std::pair<std::int64_t, std::string>> aCases{
        {-1, "19691231235959"},
        {-30610224002, "09991231235958"},
        {253402300799, "99991231235959"},
        {253402300800, "100000101000000"}};
    for (const auto& [nSeconds, cText] : aCases) {
        EXPECT_EQ(FtpTime::format(nSeconds), cText);
        std::string cAppended = "file ";
        FtpTime::append(cAppended, nSeconds);
        EXPECT_EQ(cAppended, "file " + cText);
    }
}

TEST(FtpTime, RefusesWhatIsNoTime) {
    // Among these are 13 digits, month 13, 30 February, hour 25 and a trailing blank.
    for (const std::string cText : {"", "2020010203040", "2020010203040x", "20201302030405",
                                    "20200230030405", "20200102250405", "20200102030405x",
                                    "20200102030405 "}) {
        std::int64_t nParsed = 0;
        EXPECT_FALSE(FtpTime::parse(cText, nParsed)) << cText;
    }
}

}  // namespace
}  // namespace ftpdeploy
