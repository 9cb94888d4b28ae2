#pragma once

#include <cstdint>
#include <string>

namespace ftpdeploy {

// When a request has gone on too long or too slowly. Every limit scales
// with one unit, the -timeout: a transfer must average at least
// nBytesPerUnit per unit from its first byte on, once its first unit has
// passed, and a request that moves no file (commands, listings, the state
// file) ends after nDeadlineUnits units, however it trickles. What comes
// before the first byte (connecting, the login, the replies) is bounded by
// the reply timeouts and the deadline.
class TransferPace {
public:
    static constexpr std::uint64_t nBytesPerUnit = 32 * 1024;
    static constexpr int nDeadlineUnits = 6;

    enum class Verdict { Going, TooSlow, PastDeadline };

    // A file's upload: the rate, no deadline.
    static TransferPace forFile(int nUnitSeconds);
    // A listing or the state file: the rate and the deadline.
    static TransferPace forSmallData(int nUnitSeconds);
    // Commands alone move no data: the deadline only.
    static TransferPace forCommands(int nUnitSeconds);

    // nElapsed seconds after the request's start, nMoving after its first
    // byte moved (0 before), nMoved bytes; nExpected: the size of the whole
    // transfer, 0 when unknown. A transfer that has moved all it expected
    // no longer needs the rate.
    Verdict judge(double nElapsed, double nMoving, std::uint64_t nMoved,
                  std::uint64_t nExpected) const;
    // What a verdict other than Going says.
    std::string describe(Verdict nVerdict, double nElapsed, std::uint64_t nMoved) const;

private:
    TransferPace(int nUnitSeconds, bool bRate, bool bDeadline);

    int _Unit;
    bool _Rate;
    bool _Deadline;
};

}  // namespace ftpdeploy
