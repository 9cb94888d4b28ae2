#include "base/TransferProgress.h"

#include <utility>

#include "base/ByteSize.h"

namespace ftpdeploy {

TransferProgress::TransferProgress(std::string cName, std::uint64_t nSize)
    : _Name(std::move(cName)), _Size(nSize) {}

std::optional<std::string> TransferProgress::update(std::uint64_t nSent, double nSeconds) {
    // A finished transfer gets its own line from the caller.
    if (nSeconds < _NextAt || nSent >= _Size) {
        return std::nullopt;
    }
    // The next one a second from now, not from when this one was due: a
    // stalled callback is no reason for a burst of lines.
    _NextAt = nSeconds + 1.0;
    std::uint64_t nPercent = nSent * 100 / _Size;
    auto nRate = static_cast<std::uint64_t>(static_cast<double>(nSent) / nSeconds);
    return "  " + _Name + ": " + ByteSize::format(nSent) + " of " + ByteSize::format(_Size) +
           " (" + std::to_string(nPercent) + "%), " + ByteSize::format(nRate) + "/s";
}

}  // namespace ftpdeploy
