#pragma once

#include <functional>
#include <string>

namespace ftpdeploy {

// SHA-256 from the platform's crypto library.
class Sha256 {
public:
    // The 32 raw bytes of the digest; empty if the library failed.
    static std::string digest(const std::string& cData);
    // Hands each part given to fnPart: that of a text never held whole.
    using Parts = std::function<void(const std::function<void(const std::string&)>& fnPart)>;
    static std::string digest(const Parts& fnParts);
};

}  // namespace ftpdeploy
