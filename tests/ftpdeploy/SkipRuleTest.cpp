// The skip folder: its rule read, and the names it matches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkipRuleCases.h"
#include "local/SkipRule.h"

namespace ftpdeploy {
namespace {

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

TEST(SkipRule, RefusesDotNames) {
    for (const std::string cRule : {".", "..", "a/../b", "a/./b", "a/.."}) {
        SkipRule oRule;
        EXPECT_FALSE(oRule.parse(cRule)) << cRule;
    }
}

TEST(SkipRule, MatchesNamesAsTheLocalFileSystemDoes) {
    for (const SkipRuleCase& oCase : skipRuleCases()) {
        SkipRule oSkip;
        ASSERT_TRUE(oSkip.parse(oCase.cSkip));
        EXPECT_EQ(oSkip.matches(oCase.cFolder), oCase.bMatches) << oCase.cSkip << " / " << oCase.cFolder;
    }
}

}  // namespace
}  // namespace ftpdeploy
