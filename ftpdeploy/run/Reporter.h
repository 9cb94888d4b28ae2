#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/Console.h"
#include "remote/Outcome.h"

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
    // The files whose transfer the stop signal ended under way.
    std::vector<std::string> _Interrupted;
    // Bytes that retries of broken transfers sent a second time.
    std::uint64_t _Resent = 0;
    // Files whose data went in more than one try.
    std::size_t _TriedAgain = 0;
};

// The lines of a run's files as they go, and its end: the summary line,
// the closing line and the exit status, which is that of the gravest
// failure (the lowest status but 0). The file lines may come from any thread.
class Reporter {
public:
    Reporter(Console& oConsole, std::string cHost, std::string cWhere, bool bWhatIf);

    // Before the sending: how many files are unchanged, how many go.
    void unchanged(std::size_t nCount);
    void toSend(std::size_t nCount, std::uint64_t nBytes);
    // With -whatif, for each file that would go, nAt counting from 1.
    void wouldSend(std::size_t nAt, const std::string& cPath, std::uint64_t nSize);
    // A file is in place; a progress line of one on its way.
    void sent(const std::string& cPath, std::uint64_t nSize);
    void progress(const std::string& cLine);
    std::size_t sentCount() const;
    std::uint64_t sentBytes() const;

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
    mutable std::mutex _Lock;
    std::size_t _ToSend = 0;
    std::size_t _Sent = 0;
    std::uint64_t _SentBytes = 0;
};

}  // namespace ftpdeploy
