// The run id in the names a run leaves on the server.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/RunId.h"

namespace ftpdeploy {
namespace {

TEST(RunId, EightLettersOrDigitsEveryOneUsedAndNoTwoRunsAlike) {
    std::set<std::string> aIds;
    std::set<char> aUsed;
    for (int nRun = 0; nRun < 400; ++nRun) {
        std::string cId = RunId::make();
        ASSERT_TRUE(RunId::isValid(cId)) << cId;
        aIds.insert(cId);
        aUsed.insert(cId.begin(), cId.end());
    }
    EXPECT_EQ(aIds.size(), 400u);
    // 3,200 characters: each of the 36 shows, or the source is a poor one.
    EXPECT_EQ(aUsed.size(), 36u);
    for (const char* cText : {"abcd123", "abcd12345", "ABCD1234", "abcd-123", "abcd 123", ""}) {
        EXPECT_FALSE(RunId::isValid(cText)) << cText;
    }
    EXPECT_TRUE(RunId::isValid("0a1b2c3z"));
}

}  // namespace
}  // namespace ftpdeploy
