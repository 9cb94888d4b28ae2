/*
 * Judges a request from the times and byte counts its caller measures, and words the verdict for a
 * message. The three factories choose which of the two limits apply, and judge weighs just those.
 * The object keeps no running state, so judge can be called again with fresh totals.
 */
#include "base/TransferPace.h"

#include <array>
#include <cstdio>

#include "base/ByteSize.h"

namespace ftpdeploy {

TransferPace::TransferPace(int nUnitSeconds, bool bRate, bool bDeadline)
    : _Unit(nUnitSeconds), _Rate(bRate), _Deadline(bDeadline) {}

TransferPace TransferPace::forFile(int nUnitSeconds) {
    return TransferPace(nUnitSeconds, true, false);
}

TransferPace TransferPace::forSmallData(int nUnitSeconds) {
    return TransferPace(nUnitSeconds, true, true);
}

TransferPace TransferPace::forCommands(int nUnitSeconds) {
    return TransferPace(nUnitSeconds, false, true);
}

TransferPace::Verdict TransferPace::judge(double nElapsed, double nMoving, std::uint64_t nMoved,
                                          std::uint64_t nExpected) const {
    // Tested first, so it wins when both limits are broken; with a unit of 30 the request ends
    // once 180 s have passed.
    if (_Deadline && nElapsed > static_cast<double>(nDeadlineUnits) * _Unit) {
        return Verdict::PastDeadline;
    }
    bool bComplete = nExpected > 0 && nMoved >= nExpected;
    // Waiting out the first unit also keeps the division below away from an nMoving of 0.
    if (_Rate && !bComplete && nMoving > _Unit) {
        // The average since the first byte, so that bursts and pauses even out.
        double nRate = static_cast<double>(nMoved) / nMoving;
        // With a unit of 30 the floor is 32768 / 30, about 1092 bytes a second.
        if (nRate < static_cast<double>(nBytesPerUnit) / _Unit) {
            return Verdict::TooSlow;
        }
    }
    return Verdict::Going;
}

std::string TransferPace::describe(Verdict nVerdict, double nElapsed,
                                   std::uint64_t nMoved) const {
    // Every other verdict gets the rate text, so callers ask only after a verdict that ends the
    // request.
    if (nVerdict == Verdict::PastDeadline) {
        return "no end after " + std::to_string(nDeadlineUnits * _Unit) +
               " s (the limit is 6 times -timeout)";
    }
    std::array<char, 32> aSeconds{};
    std::snprintf(aSeconds.data(), aSeconds.size(), "%.1f", nElapsed);
    return "too slow: " + ByteSize::format(nMoved) + " in " + aSeconds.data() +
           " s, less than " + ByteSize::format(nBytesPerUnit) + " per " +
           std::to_string(_Unit) + " s (-timeout) on average";
}

}  // namespace ftpdeploy
