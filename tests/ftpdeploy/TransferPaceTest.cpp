// The pace every request is held to: the average rate and its deadline.
#include <gtest/gtest.h>

#include <string>

#include "base/TransferPace.h"

namespace ftpdeploy {
namespace {

struct PaceCase {
    const char* cKind;
    double nElapsed;  // since the request's start
    double nMoving;   // since its first byte
    std::uint64_t nMoved;
    std::uint64_t nExpected;
    TransferPace::Verdict nVerdict;
};

TEST(TransferPace, HoldsEachRequestToTheAverageRateAndItsDeadline) {
    using V = TransferPace::Verdict;
    // With -timeout=30: 32 KiB per 30 s is about 1092 bytes a second on
    // average from the first byte on, judged after its first 30 s; small
    // requests end at 180 s.
    const PaceCase aCases[] = {
        {"file", 10, 10, 0, 1 << 20, V::Going},           // within the grace
        {"file", 30, 30, 0, 1 << 20, V::Going},           // the grace's last moment
        {"file", 31, 31, 1000, 1 << 20, V::TooSlow},      // 1 byte/s trickle
        {"file", 31, 31, 34000, 1 << 20, V::Going},       // just above 1092 bytes/s
        {"file", 100, 100, 100000, 1 << 20, V::TooSlow},  // 1000 bytes/s
        {"file", 100, 100, 120000, 1 << 20, V::Going},
        {"file", 5000, 5000, 6000000, 0, V::Going},       // slow and long, but steady
        {"file", 40, 39, 2048, 2048, V::Going},           // all sent, awaiting the reply
        {"file", 100000, 99999, 1 << 30, 1ull << 31, V::Going},  // no deadline for a file
        {"file", 45, 0, 0, 1 << 20, V::Going},            // no byte yet: the replies' limits
        {"file", 65, 20, 30000, 1 << 20, V::Going},       // a slow start is no slow transfer
        {"file", 65, 40, 30000, 1 << 20, V::TooSlow},
        {"small", 31, 31, 1000, 0, V::TooSlow},
        {"small", 170, 170, 10 << 20, 0, V::Going},
        {"small", 181, 181, 10 << 20, 0, V::PastDeadline},  // fast enough, but too long
        {"small", 181, 0, 0, 0, V::PastDeadline},           // no byte ever came
        {"small", 181, 1, 500, 500, V::PastDeadline},       // complete, the reply never came
        {"commands", 170, 0, 0, 0, V::Going},                // no data is no slowness
        {"commands", 181, 0, 0, 0, V::PastDeadline},
    };
    for (const PaceCase& oCase : aCases) {
        std::string cKind = oCase.cKind;
        TransferPace oPace = cKind == "file"    ? TransferPace::forFile(30)
                             : cKind == "small" ? TransferPace::forSmallData(30)
                                                : TransferPace::forCommands(30);
        EXPECT_EQ(oPace.judge(oCase.nElapsed, oCase.nMoving, oCase.nMoved, oCase.nExpected),
                  oCase.nVerdict)
            << cKind << " " << oCase.nElapsed << " s, " << oCase.nMoving << " s moving, "
            << oCase.nMoved << " bytes";
    }
}

TEST(TransferPace, ScalesWithTheTimeoutAndSaysWhy) {
    using V = TransferPace::Verdict;
    TransferPace oQuick = TransferPace::forSmallData(1);
    EXPECT_EQ(oQuick.judge(0.9, 0.9, 0, 0), V::Going);
    EXPECT_EQ(oQuick.judge(1.5, 1.5, 40000, 0), V::TooSlow);
    EXPECT_EQ(oQuick.judge(1.5, 1.5, 60000, 0), V::Going);
    EXPECT_EQ(oQuick.judge(6.5, 6.5, 1 << 30, 0), V::PastDeadline);
    EXPECT_EQ(oQuick.describe(V::TooSlow, 1.5, 40000),
              "too slow: 39.1 KiB in 1.5 s, less than 32.0 KiB per 1 s (-timeout) on average");
    EXPECT_EQ(TransferPace::forCommands(30).describe(V::PastDeadline, 181, 0),
              "no end after 180 s (the limit is 6 times -timeout)");
}

}  // namespace
}  // namespace ftpdeploy
