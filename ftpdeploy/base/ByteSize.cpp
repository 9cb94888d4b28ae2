/*
 * Turns a byte count into a short text, dividing by 1024 until the number fits its unit.
 */
#include "base/ByteSize.h"

#include <array>
#include <cstdio>

namespace ftpdeploy {

std::string ByteSize::format(std::uint64_t nBytes) {
    if (nBytes < 1024) {
        return std::to_string(nBytes) + " B";
    }
    static constexpr std::array<const char*, 5> aUnits{"KiB", "MiB", "GiB", "TiB", "PiB"};
    double nValue = static_cast<double>(nBytes) / 1024.0;
    // Stops at the last unit, so the largest 64-bit count gives "16384.0 PiB" and never reads past
    // aUnits.
    std::size_t nUnit = 0;
    // Round first, so that 1023.96 KiB shows as 1.0 MiB and not 1024.0 KiB.
    while (nUnit + 1 < aUnits.size() && nValue >= 1023.95) {
        nValue /= 1024.0;
        ++nUnit;
    }
    std::array<char, 32> aText{};
    std::snprintf(aText.data(), aText.size(), "%.1f %s", nValue, aUnits[nUnit]);
    return aText.data();
}

}  // namespace ftpdeploy
