#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Console.h"
#include "Outcome.h"

namespace ftpdeploy {

// What a run did, for its summary.
struct RunCounts {
    std::size_t _Files = 0;  // in the source
    std::size_t _Sent = 0;
    std::uint64_t _SentBytes = 0;
    std::size_t _ToSend = 0;
    std::uint64_t _BytesToSend = 0;
    std::size_t _Unchanged = 0;
    std::size_t _FailedFiles = 0;
    std::size_t _NotTried = 0;
    std::size_t _FailedFolders = 0;
    std::size_t _Other = 0;
    std::size_t _Removed = 0;
};

// The end of a run: the summary line, the closing line and the exit status,
// which is that of the gravest failure (the lowest status but 0).
class Reporter {
public:
    Reporter(Console& oConsole, std::string cHost, std::string cWhere, bool bWhatIf);

    // What stopped the run: files left out after it count as that failure.
    void stoppedBy(Failure nFailure, std::string cMessage);
    // One failed file, folder or other step.
    void count(Failure nFailure);
    int code() const { return _Code; }

    // Writes both lines; nSignal: the stop signal received, 0 for none.
    int finish(const RunCounts& oCounts, double nSeconds, int nSignal) const;

    static int codeFor(Failure nFailure, Failure nStopFailure);

private:
    Console& _Console;
    std::string _Host;
    std::string _Where;
    bool _WhatIf;
    Failure _StopFailure = Failure::None;
    std::string _StopMessage;
    int _Code = 0;
};

}  // namespace ftpdeploy
