// Where the next try of a broken upload goes on, whether a resumed
// temporary is whole, and the bytes the tries sent twice.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "remote/ResumePoint.h"

namespace ftpdeploy {
namespace {

TEST(ResumePoint, GoesOnFromTheTemporarysEndOnlyWhereTheServerReportsAShorterOrEqualOne) {
    const std::vector<std::tuple<std::optional<std::uint64_t>, std::uint64_t>> aCases{
        {std::nullopt, 0}, {0u, 0}, {600u, 600}, {1000u, 1000}, {1001u, 0}, {50000u, 0},
    };
    for (const auto& [nOnServer, nFrom] : aCases) {
        EXPECT_EQ(ResumePoint::from(nOnServer, 1000), nFrom) << nOnServer.value_or(99999);
    }
}

TEST(ResumePoint, OnlyABrokenConnectionIsGoneOnFromNotAWriteFailureReply) {
    // A reset while the data went, an aborted transfer, a timeout.
    EXPECT_TRUE(ResumePoint::resumable(Outcome::fromCurl(CURLE_SEND_ERROR, 150, "150 Ok", "reset")));
    EXPECT_TRUE(ResumePoint::resumable(
        Outcome::fromCurl(CURLE_UPLOAD_FAILED, 426, "426 Connection closed", "")));
    EXPECT_TRUE(ResumePoint::resumable(Outcome(Failure::Broken, "timed out")));
    // The server took the data and said it could not write it.
    Outcome oWriteFailure =
        Outcome::fromCurl(CURLE_UPLOAD_FAILED, 451, "451 Failure writing to local file.", "");
    ASSERT_TRUE(oWriteFailure.passing());
    EXPECT_FALSE(ResumePoint::resumable(oWriteFailure));
    EXPECT_FALSE(ResumePoint::resumable(Outcome(Failure::Rejected, "server: 550 No")));
    EXPECT_FALSE(ResumePoint::resumable(Outcome()));
}

TEST(ResumePoint, AResumedTemporaryMustHoldTheWholeFileBeforeItsRename) {
    EXPECT_TRUE(ResumePoint::checked(Outcome(), 1000u, 1000).ok());
    for (std::optional<std::uint64_t> nOnServer : {std::optional<std::uint64_t>(999u),
                                                   std::optional<std::uint64_t>(1001u),
                                                   std::optional<std::uint64_t>()}) {
        Outcome oOutcome = ResumePoint::checked(Outcome(), nOnServer, 1000);
        // Tried again: on, or anew for a longer one.
        EXPECT_EQ(oOutcome.failure(), Failure::Broken);
        EXPECT_NE(oOutcome.message().find("not 1000"), std::string::npos) << oOutcome.message();
    }
    Outcome oBroken(Failure::Broken, "the connection broke");
    EXPECT_EQ(ResumePoint::checked(oBroken, std::nullopt, 1000).message(), "the connection broke");
}

TEST(ResumePoint, CountsOnlyTheBytesATrySentThatAnEarlierOneHadSent) {
    ResumePoint oFirstTry;
    oFirstTry.tried(0, 1000);
    EXPECT_EQ(oFirstTry.resent(), 0u);
    EXPECT_FALSE(oFirstTry.triedAgain());

    // 600 sent, the server kept 550: on from 550.
    ResumePoint oResumed;
    oResumed.tried(0, 600);
    oResumed.tried(550, 450);
    EXPECT_EQ(oResumed.resent(), 50u);
    EXPECT_TRUE(oResumed.triedAgain());

    // Sent anew: all that the first try had sent, once more.
    ResumePoint oAnew;
    oAnew.tried(0, 600);
    oAnew.tried(0, 1000);
    EXPECT_EQ(oAnew.resent(), 600u);

    // A third try that breaks early within what the first sent.
    ResumePoint oThree;
    oThree.tried(0, 600);
    oThree.tried(100, 200);
    oThree.tried(250, 750);
    EXPECT_EQ(oThree.resent(), 200u + 350u);
}

}  // namespace
}  // namespace ftpdeploy
