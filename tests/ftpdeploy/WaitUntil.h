#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace ftpdeploy {

// Until fnDone, 5 s at most: whether it came.
inline bool waitUntil(const std::function<bool()>& fnDone) {
    auto oDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() > oDeadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ftpdeploy
