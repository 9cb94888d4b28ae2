#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "remote/ByteRanges.h"
#include "remote/Outcome.h"

namespace ftpdeploy {

// What the writers of one file's ranges share, under _Lock, and the driver
// that runs them: a writer for each range on a thread of its own, each
// taking ranges from the book until none is left, while the driver tells
// the progress and passes a stop signal on.
struct RangeWriters {
    static constexpr std::chrono::milliseconds oTurn{200};

    RangeWriters(std::uint64_t nSize, int nCount, std::uint64_t nMinimum)
        : _Book(nSize, nCount, nMinimum) {}

    std::mutex _Lock;
    std::condition_variable _Changed;
    ByteRanges _Book;
    // Writers alive, and ranges being written.
    int _Running = 0;
    int _Writing = 0;
    bool _Stop = false;
    // Why the last writer failed to start or broke.
    std::string _Why;

    // With no range to take: waits a turn, under oGuard, for one that
    // another writer may hand back; false when none can come.
    bool waitForMore(std::unique_lock<std::mutex>& oGuard);
    // fnWriter on a thread for each range, until they all end. At a stop
    // signal _Stop is set and fnStopping called, once, under _Lock; each turn
    // fnProgress is told fnSent()'s bytes, under _Lock. Ok when every byte
    // is confirmed; else stopped, or broken for the last writer's reason.
    Outcome run(const std::function<void()>& fnWriter, const std::function<void()>& fnStopping,
                const std::function<std::uint64_t()>& fnSent,
                const std::function<void(std::uint64_t, double)>& fnProgress);
};

}  // namespace ftpdeploy
