// When a large FTP file goes in ranges: from the threshold on, where the
// budget leaves at least two further connections, and never once the run
// learnt that the server does not write from REST's offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "remote/ConnectionBudget.h"
#include "remote/FtpRanges.h"

namespace ftpdeploy {
namespace {

constexpr std::uint64_t nMiB = 1024 * 1024;

TEST(FtpRanges, AFileGoesInRangesOnlyWhereTheServerWasNotFoundToWriteElsewhere) {
    // -1: not yet known (the probe comes after the claim), 1: it writes there, 0: it does not.
    for (int nKnown : {-1, 1, 0}) {
        ConnectionSettings oSettings;
        oSettings._RangesFrom = 64 * nMiB;
        oSettings._Budget = std::make_shared<ConnectionBudget>(4);
        oSettings._Budget->opened();
        oSettings._WritesAtOffset->store(nKnown);
        int nExpected = nKnown == 0 ? 0 : 3;
        EXPECT_EQ(FtpRanges::claim(oSettings, 64 * nMiB, 0), nExpected) << nKnown;
        EXPECT_EQ(oSettings._Budget->held(), 1 + nExpected) << nKnown;
        FtpRanges::release(oSettings, nExpected);
        EXPECT_EQ(oSettings._Budget->held(), 1) << nKnown;
    }
}

TEST(FtpRanges, TheThresholdAndTheBudgetDecideTheFurtherConnections) {
    ConnectionSettings oSettings;
    oSettings._RangesFrom = 64 * nMiB;
    oSettings._Budget = std::make_shared<ConnectionBudget>(4);
    oSettings._Budget->opened();
    EXPECT_EQ(FtpRanges::claim(oSettings, 64 * nMiB - 1, 0), 0);
    // Another transfer beside it keeps one place.
    EXPECT_EQ(FtpRanges::claim(oSettings, 64 * nMiB, 1), 2);
    FtpRanges::release(oSettings, 2);
    oSettings._Budget->opened();
    oSettings._Budget->opened();
    // One further connection is no gain over the connection itself.
    EXPECT_EQ(FtpRanges::claim(oSettings, 512 * nMiB, 0), 0);
    EXPECT_EQ(oSettings._Budget->held(), 3);
    oSettings._Budget.reset();
    EXPECT_EQ(FtpRanges::claim(oSettings, 512 * nMiB, 0), 0);
    oSettings._Budget = std::make_shared<ConnectionBudget>(8);
    oSettings._RangesFrom = 0;
    EXPECT_EQ(FtpRanges::claim(oSettings, 512 * nMiB, 0), 0);
}

TEST(FtpRanges, TheThresholdIsTheVariablesNumberOfBytesElseNever) {
    EXPECT_EQ(FtpRanges::from(std::nullopt), 0u);
    EXPECT_EQ(FtpRanges::from(std::string("4194304")), 4194304u);
    for (const char* cValue : {"", "0", "12x", "-5", "64M", "9999999999999999999"}) {
        EXPECT_EQ(FtpRanges::from(std::string(cValue)), 0u) << cValue;
    }
}

}  // namespace
}  // namespace ftpdeploy
