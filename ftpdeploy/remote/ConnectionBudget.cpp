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
    int nClaimed = std::clamp(_Most - _Held - std::max(0, nBeside), 0, std::max(0, nWanted));
    _Held += nClaimed;
    return nClaimed;
}

void ConnectionBudget::release(int nClaimed) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    _Held = std::max(0, _Held - nClaimed);
}

int ConnectionBudget::held() const {
    std::lock_guard<std::mutex> oGuard(_Lock);
    return _Held;
}

}  // namespace ftpdeploy
