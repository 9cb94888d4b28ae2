// The small value types: host addresses, the skip rule, sizes and FTP times.
#include <gtest/gtest.h>

#include "base/ByteSize.h"
#include "base/FtpTime.h"
#include "base/HostAddress.h"
#include "local/SkipRule.h"

namespace ftpdeploy {
namespace {

// One text and what parse makes of it. Where bValid is false the remaining fields are fillers that
// the test does not compare.
struct HostCase {
    std::string cText;
    bool bValid;
    std::string cName;
    int nPort;
    std::string cAuthority;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const HostCase& oCase, std::ostream* pOut) {
    *pOut << oCase.cText;
}

class HostAddressParses : public testing::TestWithParam<HostCase> {};

// The accessors are read only after a successful parse; a refused text is checked for its refusal
// alone.
TEST_P(HostAddressParses, NameAndPort) {
    const HostCase& oCase = GetParam();
    HostAddress oHost;
    ASSERT_EQ(oHost.parse(oCase.cText), oCase.bValid) << oCase.cText;
    if (oCase.bValid) {
        EXPECT_EQ(oHost.name(), oCase.cName);
        EXPECT_EQ(oHost.port(), oCase.nPort);
        EXPECT_EQ(oHost.urlAuthority(), oCase.cAuthority);
    }
}

// A missing port becomes 21, and a given one must lie in 1 to 65535. An IPv6 address without
// brackets is taken whole, so "fe80::1" has no port of its own; urlAuthority puts the brackets
// back to keep the port apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostAddressParses,
    testing::Values(HostCase{"ftp01", true, "ftp01", 21, "ftp01:21"},
                    HostCase{"127.0.0.1:2121", true, "127.0.0.1", 2121, "127.0.0.1:2121"},
                    HostCase{"ftp.example.org:65535", true, "ftp.example.org", 65535,
                             "ftp.example.org:65535"},
                    HostCase{"[::1]:2121", true, "::1", 2121, "[::1]:2121"},
                    HostCase{"[::1]", true, "::1", 21, "[::1]:21"},
                    HostCase{"fe80::1", true, "fe80::1", 21, "[fe80::1]:21"},
                    HostCase{"", false, "", 0, ""}, HostCase{"h:", false, "", 0, ""},
                    HostCase{"h:0", false, "", 0, ""}, HostCase{"h:65536", false, "", 0, ""},
                    HostCase{"h:21x", false, "", 0, ""}, HostCase{"my host", false, "", 0, ""},
                    HostCase{"user@h", false, "", 0, ""}, HostCase{"h/x", false, "", 0, ""},
                    HostCase{"[::1", false, "", 0, ""}, HostCase{"[::1]x", false, "", 0, ""},
                    HostCase{"[g::1]", false, "", 0, ""}));

// A rule, its normalized path, and folders it must and must not match.
struct SkipCase {
    std::string cRule;
    std::string cPath;
    std::vector<std::string> aMatching;
    std::vector<std::string> aOthers;
};

class SkipRuleMatches : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipRuleMatches, ThatFolderOnly) {
    const SkipCase& oCase = GetParam();
    SkipRule oRule;
    ASSERT_TRUE(oRule.parse(oCase.cRule));
    EXPECT_EQ(oRule.path(), oCase.cPath);
    for (const std::string& cFolder : oCase.aMatching) {
        EXPECT_TRUE(oRule.matches(cFolder)) << oCase.cRule << " / " << cFolder;
    }
    for (const std::string& cFolder : oCase.aOthers) {
        EXPECT_FALSE(oRule.matches(cFolder)) << oCase.cRule << " / " << cFolder;
    }
}

// Backslashes become slashes, and a leading "./", outer slashes and doubled ones go: "/a//b/" is
// "a/b". A match needs the whole path, so neither a parent nor a subfolder counts. The empty rule
// parses but matches nothing, not even the empty path.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipRuleMatches,
    testing::Values(
        SkipCase{"App_Data", "App_Data", {"App_Data", "app_data", "APP_DATA"},
                 {"App_Data2", "x/App_Data", "App_Dat", ""}},
        SkipCase{"data\\cache", "data/cache", {"data/cache", "Data/Cache"},
                 {"data", "cache", "data/cache/x", "x/data/cache"}},
        SkipCase{"./logs/", "logs", {"logs"}, {"x/logs"}},
        SkipCase{"/a//b/", "a/b", {"a/b"}, {"a", "b"}},
        // Letter case beyond ASCII differs by platform: SkipRuleCases-*.cpp.
        SkipCase{"Ä", "Ä", {"Ä"}, {"A", "Ä2"}},
        SkipCase{"", "", {}, {"", "App_Data"}}));

// A dot name is refused wherever it stands, even where "a/../b" could be reduced to "b".
TEST(SkipRule, RefusesDotNames) {
    for (const std::string cRule : {".", "..", "a/../b", "a/./b", "a/.."}) {
        SkipRule oRule;
        EXPECT_FALSE(oRule.parse(cRule)) << cRule;
    }
}

// The unit is chosen with rounding in mind: 1048575 bytes are 1023.999 KiB, which would print as
// 1024.0 KiB, so the text moves up to 1.0 MiB.
TEST(ByteSize, ForPeople) {
    const std::vector<std::pair<std::uint64_t, std::string>> aCases{
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {4300, "4.2 KiB"},
        {1048575, "1.0 MiB"},
        {3000000, "2.9 MiB"},
        {5ull * 1024 * 1024 * 1024, "5.0 GiB"}};
    for (const auto& [nBytes, cText] : aCases) {
        EXPECT_EQ(ByteSize::format(nBytes), cText) << nBytes;
    }
}

// Both directions are checked on the same pairs. They include the leap day of 2000 and a time in
// 2099 whose seconds do not fit a signed 32-bit integer.
TEST(FtpTime, FormatsAndParsesUtc) {
    const std::vector<std::pair<std::int64_t, std::string>> aCases{
        {0, "19700101000000"},
        {1577934245, "20200102030405"},
        {951782400, "20000229000000"},
        {4102444799, "20991231235959"}};
    for (const auto& [nSeconds, cText] : aCases) {
        EXPECT_EQ(FtpTime::format(nSeconds), cText);
        // Starts at -1 so that the case of second 0 cannot pass with the value left unset.
        std::int64_t nParsed = -1;
        ASSERT_TRUE(FtpTime::parse(cText, nParsed)) << cText;
        EXPECT_EQ(nParsed, nSeconds);
    }
    // A fraction of a second is accepted and dropped.
    std::int64_t nParsed = -1;
    ASSERT_TRUE(FtpTime::parse("20200102030405.123", nParsed));
    EXPECT_EQ(nParsed, 1577934245);
}

// Besides wrong lengths and stray characters these hold fourteen digits that are no date: month
// 13, 30 February, hour 25.
TEST(FtpTime, RefusesWhatIsNoTime) {
    for (const std::string cText : {"", "2020010203040", "2020010203040x", "20201302030405",
                                    "20200230030405", "20200102250405", "20200102030405x",
                                    "20200102030405 "}) {
        std::int64_t nParsed = 0;
        EXPECT_FALSE(FtpTime::parse(cText, nParsed)) << cText;
    }
}

}  // namespace
}  // namespace ftpdeploy
