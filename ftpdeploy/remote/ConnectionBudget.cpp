/*
 * Keeps one count of connections, _Held, under a mutex for all threads. Only claim() looks at the
 * limit; opened() counts regardless. What opened() and claim() add has to be taken off by closed()
 * and release().
 */
#include "remote/ConnectionBudget.h"

#include <algorithm>

namespace ftpdeploy {

void ConnectionBudget::opened() {
    std::lock_guard<std::mutex> oGuard(_Lock);
    ++_Held;
}

void ConnectionBudget::closed() {
    std::lock_guard<std::mutex> oGuard(_Lock);
    _Held = std::max(0, _Held - 1);
}

int ConnectionBudget::claim(int nWanted, int nBeside) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    // With a limit of 8, 3 held and 1 beside, a wish for 6 gets 4. More held than allowed gives 0,
    // not a negative number.
    int nClaimed = std::clamp(_Most - _Held - std::max(0, nBeside), 0, std::max(0, nWanted));
    _Held += nClaimed;
    return nClaimed;
}

void ConnectionBudget::release(int nClaimed) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    _Held = std::max(0, _Held - nClaimed);
}

int ConnectionBudget::claimRanges(std::uint64_t nSize, std::uint64_t nMinimum,
                                  std::size_t nBeside) {
    constexpr int nMost = 16;
    // Capped before the cast, so a huge file cannot overflow int. 100 MiB in ranges of 8 MiB asks
    // for 12 places.
    auto nWanted = static_cast<int>(std::min<std::uint64_t>(nSize / std::max<std::uint64_t>(1, nMinimum), nMost));
    int nClaimed = claim(nWanted, static_cast<int>(std::min<std::size_t>(nBeside, nMost)));
    if (nClaimed < 2) {
        release(nClaimed);
        return 0;
    }
    return nClaimed;
}

std::uint64_t ConnectionBudget::rangesFrom(const std::optional<std::string>& cValue,
                                           std::uint64_t nDefault) {
    // At most 15 digits fit in 64 bits, so stoull() below cannot throw.
    if (!cValue || cValue->empty() || cValue->size() > 15 ||
        cValue->find_first_not_of("0123456789") != std::string::npos) {
        return nDefault;
    }
    return std::stoull(*cValue);
}

int ConnectionBudget::held() const {
    std::lock_guard<std::mutex> oGuard(_Lock);
    return _Held;
}

}  // namespace ftpdeploy
