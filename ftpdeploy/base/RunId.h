#pragma once

#include <string>

namespace ftpdeploy {

// A short random name for one run, 8 characters of [a-z0-9]: it tells the
// names a run leaves on the server from those of any other run.
class RunId {
public:
    static constexpr std::size_t nLength = 8;

    // From the system's random source (std::random_device).
    static std::string make();
    // Exactly nLength characters of [a-z0-9].
    static bool isValid(const std::string& cText);
};

}  // namespace ftpdeploy
