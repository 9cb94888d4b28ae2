// This process: its machine's name and its id.
#include <gtest/gtest.h>

#include "platform/ThisProcess.h"

namespace ftpdeploy {
namespace {

TEST(ThisProcess, KnowsThisProcessRuns) {
    EXPECT_FALSE(ThisProcess::name().empty());
    EXPECT_GT(ThisProcess::processId(), 0);
    EXPECT_TRUE(ThisProcess::isRunning(ThisProcess::processId()));
}

}  // namespace
}  // namespace ftpdeploy
