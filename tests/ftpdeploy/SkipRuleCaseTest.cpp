// The skip folder's names matched as the local file system compares them.
#include <gtest/gtest.h>

#include "SkipRuleCases.h"
#include "local/SkipRule.h"

namespace ftpdeploy {
namespace {

TEST(SkipRule, MatchesNamesAsTheLocalFileSystemDoes) {
    for (const SkipRuleCase& oCase : skipRuleCases()) {
        SkipRule oSkip;
        ASSERT_TRUE(oSkip.parse(oCase.cSkip));
        EXPECT_EQ(oSkip.matches(oCase.cFolder), oCase.bMatches) << oCase.cSkip << " / " << oCase.cFolder;
    }
}

}  // namespace
}  // namespace ftpdeploy
