#pragma once

#include <cstdint>
#include <string>

namespace ftpdeploy {

// Sizes for people: "512 B", "4.2 KiB", "1.0 MiB".
class ByteSize {
public:
    static std::string format(std::uint64_t nBytes);
};

}  // namespace ftpdeploy
