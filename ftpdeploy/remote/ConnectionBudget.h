#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace ftpdeploy {

// The connections a run holds to the server at once, never more than its
// -parallel: a connection of the sites counts from its first request until
// it is closed; the sessions that write a large file in ranges take what is
// left, and give it back when they end. Shared between threads.
class ConnectionBudget {
public:
    explicit ConnectionBudget(int nMost = 1) : _Most(nMost) {}

    void opened();
    void closed();
    // Up to nWanted further connections, taken from what is left once
    // nBeside more connections may still open (they count only once open);
    // how many.
    int claim(int nWanted, int nBeside = 0);
    void release(int nClaimed);
    int held() const;

    // The places for a file of nSize bytes written in ranges of at least
    // nMinimum bytes, at most 16 at once, beside nBeside other transfers;
    // 0, and nothing held, where fewer than two are left.
    int claimRanges(std::uint64_t nSize, std::uint64_t nMinimum, std::size_t nBeside);
    // The size from which files go in ranges, as a tuning variable's value
    // gives it in bytes; nDefault where it is not set or not a number.
    static std::uint64_t rangesFrom(const std::optional<std::string>& cValue,
                                    std::uint64_t nDefault);

private:
    mutable std::mutex _Lock;
    int _Most;
    int _Held = 0;
};

}  // namespace ftpdeploy
