// When a repeated reply settles a failure, and which try is the last.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "remote/RetryPolicy.h"

namespace ftpdeploy {
namespace {

// Checks that a 451 reply is worth another try once, but becomes final when the try before it
// ended in 451 too. settle turns the outcome and the previous code into the failure that counts,
// and isLast then decides from that outcome and the number of the try.
TEST(RetryPolicy, A451AnsweredTwiceInARowIsAWriteFailure) {
    const Outcome o451 = Outcome::fromCurl(CURLE_PARTIAL_FILE, 451, "451 Failure writing to local file.",
                                           "server did not report OK, got 451");
    const Outcome o421 = Outcome::fromCurl(CURLE_PARTIAL_FILE, 421, "421 Timeout.", "");
    struct Case {
        const Outcome& oOutcome;
        long nPrevious;
        Failure nFailure;
    };
    // Only 451 after 451 is Rejected; after 0 or 421 it stays Broken, and a success stays a
    // success.
    for (const Case& oCase : {Case{o451, 451, Failure::Rejected}, Case{o451, 0, Failure::Broken},
                              Case{o451, 421, Failure::Broken}, Case{o421, 451, Failure::Broken},
                              Case{Outcome(), 451, Failure::None}}) {
        Outcome oSettled = RetryPolicy::settle(oCase.oOutcome, oCase.nPrevious);
        EXPECT_EQ(oSettled.failure(), oCase.nFailure)
            << oCase.oOutcome.response() << " after " << oCase.nPrevious;
    }
    Outcome oSettled = RetryPolicy::settle(o451, 451);
    EXPECT_NE(oSettled.message().find("(server: 451 Failure writing to local file.)"),
              std::string::npos)
        << oSettled.message();
    EXPECT_TRUE(RetryPolicy::isLast(oSettled, 2));
    // The unsettled 451 is still Broken, so try 2 is not its last.
    EXPECT_FALSE(RetryPolicy::isLast(o451, 2));
    EXPECT_TRUE(RetryPolicy::isLast(o451, RetryPolicy::nTries));
}

}  // namespace
}  // namespace ftpdeploy
