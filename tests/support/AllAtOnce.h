#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace rtq::test {

// Runs oWork(i) on nThreads threads released at the same moment, and gives
// back what each returned.
template <typename Work>
auto allAtOnce(std::size_t nThreads, Work oWork) {
    std::atomic<bool> bGo{false};
    std::vector<decltype(oWork(std::size_t{0}))> aResults(nThreads);
    std::vector<std::thread> aThreads;
    for (std::size_t i = 0; i < nThreads; ++i) {
        aThreads.emplace_back([&, i] {
            while (!bGo) {
            }
            aResults[i] = oWork(i);
        });
    }
    bGo = true;
    for (std::thread& oThread : aThreads) {
        oThread.join();
    }
    return aResults;
}

}  // namespace rtq::test
