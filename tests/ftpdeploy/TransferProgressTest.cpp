// The progress lines of a file while it travels.
#include <gtest/gtest.h>

#include "base/TransferProgress.h"

namespace ftpdeploy {
namespace {

TEST(TransferProgress, OneLineASecondAfterTheFirstSecondAndNoneAtTheEnd) {
    TransferProgress oProgress("css/site.css", 4 * 1024 * 1024);
    EXPECT_FALSE(oProgress.update(512 * 1024, 0.5));
    EXPECT_FALSE(oProgress.update(1024 * 1024, 0.99));
    EXPECT_EQ(oProgress.update(1024 * 1024, 1.0),
              "  css/site.css: 1.0 MiB of 4.0 MiB (25%), 1.0 MiB/s");
    EXPECT_FALSE(oProgress.update(1536 * 1024, 1.5));
    EXPECT_FALSE(oProgress.update(1536 * 1024, 1.99));
    // A late callback: the next line a second after this one, not at once.
    EXPECT_EQ(oProgress.update(3 * 1024 * 1024, 3.0),
              "  css/site.css: 3.0 MiB of 4.0 MiB (75%), 1.0 MiB/s");
    EXPECT_FALSE(oProgress.update(3 * 1024 * 1024 + 1, 3.5));
    EXPECT_EQ(oProgress.update(4 * 1024 * 1024 - 1, 4.0),
              "  css/site.css: 4.0 MiB of 4.0 MiB (99%), 1.0 MiB/s");
    EXPECT_FALSE(oProgress.update(4 * 1024 * 1024, 9.0));
}

TEST(TransferProgress, NothingForAnEmptyFile) {
    TransferProgress oProgress("empty", 0);
    EXPECT_FALSE(oProgress.update(0, 5.0));
}

}  // namespace
}  // namespace ftpdeploy
