#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ftpdeploy {

// The lines of one file's transfer while it travels: none in its first
// second, then about one a second, each with the bytes, the percentage and
// the rate since the first byte.
class TransferProgress {
public:
    TransferProgress(std::string cName, std::uint64_t nSize);

    // nSeconds since the transfer's first byte; a line when one is due.
    std::optional<std::string> update(std::uint64_t nSent, double nSeconds);

private:
    std::string _Name;
    std::uint64_t _Size;
    double _NextAt = 1.0;
};

}  // namespace ftpdeploy
