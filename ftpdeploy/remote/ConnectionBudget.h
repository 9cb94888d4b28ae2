#pragma once

#include <mutex>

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

private:
    mutable std::mutex _Lock;
    int _Most;
    int _Held = 0;
};

}  // namespace ftpdeploy
