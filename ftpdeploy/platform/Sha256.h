#pragma once

#include <string>

namespace ftpdeploy {

// SHA-256 from the platform's crypto library.
class Sha256 {
public:
    // The 32 raw bytes of the digest; empty if the library failed.
    static std::string digest(const std::string& cData);
};

}  // namespace ftpdeploy
