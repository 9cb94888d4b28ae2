// How a large file is split into ranges, what becomes of a range that
// breaks, and how many further connections the run's budget leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "remote/ByteRanges.h"
#include "remote/ConnectionBudget.h"
#include "remote/SftpRanges.h"

namespace ftpdeploy {
namespace {

constexpr std::uint64_t nMiB = 1024 * 1024;

// "offset+length" of each range.
std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces(const ByteRanges& oRanges) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> aPieces;
    for (const ByteRange& oRange : oRanges.ranges()) {
        aPieces.emplace_back(oRange._Offset, oRange._Length);
    }
    return aPieces;
}

TEST(ByteRanges, SplitsIntoAtMostTheCountOfRangesNoneShorterThanTheMinimumTheLastOneShort) {
    using Pieces = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    const std::vector<std::tuple<std::uint64_t, int, std::uint64_t, Pieces>> aCases{
        // Even: four equal ranges.
        {64 * nMiB, 4, 16 * nMiB, {{0, 16 * nMiB}, {16 * nMiB, 16 * nMiB}, {32 * nMiB, 16 * nMiB},
                                   {48 * nMiB, 16 * nMiB}}},
        // The last one short.
        {10, 3, 1, {{0, 4}, {4, 4}, {8, 2}}},
        // Fewer ranges than asked where they would be shorter than the minimum.
        {40 * nMiB, 16, 16 * nMiB, {{0, 20 * nMiB}, {20 * nMiB, 20 * nMiB}}},
        // Shorter than the minimum: one range, the whole file.
        {5, 4, 100, {{0, 5}}},
        {7, 1, 1, {{0, 7}}},
        // An empty file is one empty range.
        {0, 4, 1, {{0, 0}}},
    };
    for (const auto& [nSize, nCount, nMinimum, aExpected] : aCases) {
        ByteRanges oRanges(nSize, nCount, nMinimum);
        EXPECT_EQ(pieces(oRanges), aExpected) << nSize << " in " << nCount;
        std::uint64_t nEnd = 0;
        for (const ByteRange& oRange : oRanges.ranges()) {
            EXPECT_EQ(oRange._Offset, nEnd) << "a gap or an overlap at " << nEnd;
            nEnd += oRange._Length;
        }
        EXPECT_EQ(nEnd, nSize);
    }
}

TEST(ByteRanges, ABrokenRangeGoesOnFromWhatWasConfirmedUntilItsTriesAreSpent) {
    ByteRanges oRanges(30, 3, 1);
    std::optional<std::size_t> nFirst = oRanges.take();
    std::optional<std::size_t> nSecond = oRanges.take();
    std::optional<std::size_t> nThird = oRanges.take();
    ASSERT_TRUE(nFirst && nSecond && nThird);
    EXPECT_FALSE(oRanges.take());
    oRanges.advance(*nFirst, 10);
    oRanges.advance(*nThird, 10);
    // The second confirmed 4 of its 10 bytes, then broke: on from byte 14.
    oRanges.advance(*nSecond, 4);
    EXPECT_TRUE(oRanges.broke(*nSecond));
    EXPECT_FALSE(oRanges.complete());
    EXPECT_EQ(oRanges.confirmed(), 24u);
    std::optional<std::size_t> nAgain = oRanges.take();
    ASSERT_EQ(nAgain, nSecond);
    EXPECT_EQ(oRanges.range(*nAgain).next(), 14u);
    EXPECT_EQ(oRanges.range(*nAgain).left(), 6u);
    // More than a range holds is not counted.
    oRanges.advance(*nAgain, 50);
    EXPECT_TRUE(oRanges.complete());
    EXPECT_EQ(oRanges.confirmed(), 30u);
    EXPECT_FALSE(oRanges.givenUp());
}

TEST(ByteRanges, ARangeThatBreaksOnEveryTryGivesUpTheFileAndOneHandedBackCostsNoTry) {
    ByteRanges oRanges(20, 2, 1);
    std::optional<std::size_t> nIndex = oRanges.take();
    ASSERT_TRUE(nIndex);
    // A session that never started hands its range back, as often as it happens.
    for (int nTime = 0; nTime < ByteRanges::nTriesEach + 2; ++nTime) {
        oRanges.handBack(*nIndex);
        ASSERT_EQ(oRanges.take(), nIndex);
    }
    for (int nTry = 1; nTry < ByteRanges::nTriesEach; ++nTry) {
        EXPECT_TRUE(oRanges.broke(*nIndex)) << nTry;
        std::optional<std::size_t> nNext = oRanges.take();
        // The other range waits its turn before this one comes back.
        if (nNext != nIndex) {
            nNext = oRanges.take();
        }
        ASSERT_EQ(nNext, nIndex) << nTry;
    }
    EXPECT_FALSE(oRanges.broke(*nIndex));
    EXPECT_TRUE(oRanges.givenUp());
    EXPECT_FALSE(oRanges.take());
    EXPECT_FALSE(oRanges.complete());
}

TEST(ConnectionBudget, FurtherSessionsTakeOnlyWhatTheOpenConnectionsLeaveOfTheMost) {
    // Most, connections open, others that may still open, asked for: granted.
    const std::vector<std::tuple<int, int, int, int, int>> aCases{
        {4, 1, 0, 16, 3}, {4, 1, 0, 2, 2}, {4, 4, 0, 3, 0}, {1, 1, 0, 3, 0}, {16, 2, 0, 16, 14},
        {4, 0, 0, 0, 0},
        // Transfers beside it whose connections may open later keep their places.
        {4, 1, 1, 16, 2}, {4, 2, 1, 16, 1}, {4, 1, 3, 16, 0}, {4, 1, 9, 16, 0},
    };
    for (const auto& [nMost, nOpen, nBeside, nWanted, nGranted] : aCases) {
        ConnectionBudget oBudget(nMost);
        for (int nAt = 0; nAt < nOpen; ++nAt) {
            oBudget.opened();
        }
        EXPECT_EQ(oBudget.claim(nWanted, nBeside), nGranted)
            << nMost << " " << nOpen << " " << nBeside << " " << nWanted;
        EXPECT_LE(oBudget.held(), nMost);
        oBudget.release(nGranted);
        EXPECT_EQ(oBudget.held(), nOpen);
    }
    // Claims one after another share what is left; a release gives it back.
    ConnectionBudget oShared(4);
    oShared.opened();
    EXPECT_EQ(oShared.claim(2), 2);
    EXPECT_EQ(oShared.claim(5), 1);
    EXPECT_EQ(oShared.claim(1), 0);
    oShared.release(2);
    oShared.closed();
    EXPECT_EQ(oShared.claim(5), 3);
}

TEST(SftpRanges, AFileGoesInRangesFromTheThresholdOnOverAtLeastTwoFurtherSessions) {
    SftpSettings oSettings;
    oSettings._RangesFrom = 64 * nMiB;
    oSettings._Budget = std::make_shared<ConnectionBudget>(4);
    oSettings._Budget->opened();
    // Below the threshold: one connection.
    EXPECT_EQ(SftpRanges::claim(oSettings, 64 * nMiB - 1, 0), 0);
    EXPECT_EQ(oSettings._Budget->held(), 1);
    // Ranges of at least 16 MiB, over what the budget leaves.
    // Another transfer beside it keeps one place.
    EXPECT_EQ(SftpRanges::claim(oSettings, 64 * nMiB, 1), 2);
    SftpRanges::release(oSettings, 2);
    EXPECT_EQ(SftpRanges::claim(oSettings, 64 * nMiB, 0), 3);
    EXPECT_EQ(oSettings._Budget->held(), 4);
    SftpRanges::release(oSettings, 3);
    oSettings._Budget->opened();
    oSettings._Budget->opened();
    // One session left is no gain over the connection itself.
    EXPECT_EQ(SftpRanges::claim(oSettings, 512 * nMiB, 0), 0);
    EXPECT_EQ(oSettings._Budget->held(), 3);
    // Without a budget (nothing counted), never.
    oSettings._Budget.reset();
    EXPECT_EQ(SftpRanges::claim(oSettings, 512 * nMiB, 0), 0);
}

TEST(SftpRanges, TheThresholdIsTheVariablesNumberOfBytesElseTheDefault) {
    EXPECT_EQ(SftpRanges::from(std::nullopt), SftpRanges::nDefaultFrom);
    EXPECT_EQ(SftpRanges::from(std::string("4194304")), 4194304u);
    EXPECT_EQ(SftpRanges::from(std::string("0")), 0u);
    for (const char* cValue : {"", "12x", "-5", "64M", "9999999999999999999"}) {
        EXPECT_EQ(SftpRanges::from(std::string(cValue)), SftpRanges::nDefaultFrom) << cValue;
    }
}

}  // namespace
}  // namespace ftpdeploy
