/*
 * Prints a run's progress and closing lines, and boils its failures down to one exit status.
 * toSend sets the total that wouldSend and sent show in their counters. stoppedBy has to come
 * before count, because a file that was not tried takes its status from the failure stored there.
 * count folds each failure into _Code, and finish reads the result. The mutex guards the send
 * tallies, while the status and the stop fields are used without it.
 */
#include "run/Reporter.h"

#include <array>
#include <cstdio>

#include "base/ByteSize.h"
#include "cli/ExitCode.h"
#include "platform/StopSignal.h"

namespace ftpdeploy {

namespace {

// Adds an "s" for any count but 1, so 0 gives "0 files" and 1 gives "1 file"; it suits only nouns
// with a regular plural.
std::string plural(std::size_t nCount, const std::string& cThing) {
    return std::to_string(nCount) + " " + cThing + (nCount == 1 ? "" : "s");
}

// The files a stop ended under way: each is under its temporary name at
// most, which the next run removes.
std::string interrupted(const std::vector<std::string>& aPaths) {
    std::string cText;
    for (const std::string& cPath : aPaths) {
        // The first path brings the lead-in and later ones a comma, so an empty list yields empty
        // text and the summary simply ends after the seconds.
        cText += (cText.empty() ? "; stopped under way, may not have arrived: " : ", ") + cPath;
    }
    return cText;
}

// What broken transfers cost: the bytes their retries sent again.
std::string resent(const RunCounts& oCounts) {
    // The test is on files tried again, not on bytes: a retry that had nothing to repeat is still
    // reported, with 0 bytes.
    if (oCounts._TriedAgain == 0) {
        return std::string();
    }
    return ", " + ByteSize::format(oCounts._Resent) + " (" + std::to_string(oCounts._Resent) +
           " bytes) sent again";
}

}  // namespace

Reporter::Reporter(Console& oConsole, std::string cHost, std::string cWhere, bool bWhatIf)
    : _Console(oConsole), _Host(std::move(cHost)), _Where(std::move(cWhere)), _WhatIf(bWhatIf) {}

void Reporter::unchanged(std::size_t nCount) {
    if (nCount > 0) {
        _Console.line(plural(nCount, "file") + " unchanged on the server, not sent");
    }
}

void Reporter::toSend(std::size_t nCount, std::uint64_t nBytes) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    // Stored even with -whatif, where no line is printed here, because wouldSend needs it as the
    // total in "[1/12]".
    _ToSend = nCount;
    if (nCount > 0 && !_WhatIf) {
        _Console.line(plural(nCount, "file") + " to send, " + ByteSize::format(nBytes));
    }
}

void Reporter::wouldSend(std::size_t nAt, const std::string& cPath, std::uint64_t nSize) {
    _Console.line("[" + std::to_string(nAt) + "/" + std::to_string(_ToSend) + "] " + cPath + " " +
                  ByteSize::format(nSize) + " would be sent");
}

void Reporter::sent(const std::string& cPath, std::uint64_t nSize) {
    // Held until the line is handed over, so that threads finishing together report in rising
    // order: "[3/12]" cannot come after "[4/12]".
    std::lock_guard<std::mutex> oGuard(_Lock);
    ++_Sent;
    _SentBytes += nSize;
    _Console.line("[" + std::to_string(_Sent) + "/" + std::to_string(_ToSend) + "] " + cPath +
                  " " + ByteSize::format(nSize));
}

void Reporter::progress(const std::string& cLine) {
    _Console.line(cLine);
}

// Locks by itself, so a file may finish between this call and sentBytes(); the two results need
// not belong to the same moment while sending goes on.
std::size_t Reporter::sentCount() const {
    std::lock_guard<std::mutex> oGuard(_Lock);
    return _Sent;
}

std::uint64_t Reporter::sentBytes() const {
    std::lock_guard<std::mutex> oGuard(_Lock);
    return _SentBytes;
}

void Reporter::stoppedBy(Failure nFailure, std::string cMessage) {
    _StopFailure = nFailure;
    _StopMessage = std::move(cMessage);
}

// An untried file takes the status of whatever stopped the run: NotTried with a stop of Login
// gives LoginRefused. The recursion is one level deep at most, since a stop failure of NotTried is
// answered before it. With a stop failure of None, the result is Published.
int Reporter::codeFor(Failure nFailure, Failure nStopFailure) {
    switch (nFailure) {
    case Failure::None:
        return Published;
    case Failure::Login:
        return LoginRefused;
    case Failure::Tls:
    case Failure::NoTls:
        return TlsFailure;
    case Failure::Rejected:
    case Failure::Local:
        return WriteFailure;
    case Failure::NotTried:
        return nStopFailure == Failure::NotTried ? Unreachable
                                                 : codeFor(nStopFailure, Failure::NotTried);
    default:
        return Unreachable;
    }
}

void Reporter::count(Failure nFailure) {
    int nThis = codeFor(nFailure, _StopFailure);
    // The first failure replaces Published, and after that only a lower status does. If _Code were
    // 5, a 3 would replace it and a later 4 would change nothing.
    if (nThis != Published && (_Code == Published || nThis < _Code)) {
        _Code = nThis;
    }
}

int Reporter::finish(const RunCounts& oCounts, double nSeconds, int nSignal) const {
    // snprintf cuts off what does not fit in the 32 characters, so an absurdly large time cannot
    // overrun the array; 3.14 becomes "3.1".
    std::array<char, 32> aSeconds{};
    std::snprintf(aSeconds.data(), aSeconds.size(), "%.1f", nSeconds);
    if (_WhatIf) {
        std::string cRemoved = oCounts._Removed > 0
                                   ? ", " + std::to_string(oCounts._Removed) + " would be removed"
                                   : std::string();
        _Console.line("whatif: " + plural(oCounts._ToSend, "file") + " (" +
                      ByteSize::format(oCounts._BytesToSend) + ") would be sent, " +
                      std::to_string(oCounts._Unchanged) + " unchanged" + cRemoved +
                      "; nothing was sent, in " + aSeconds.data() + " s");
    } else {
        std::string cRemoved = oCounts._Removed > 0
                                   ? ", " + std::to_string(oCounts._Removed) + " removed"
                                   : std::string();
        _Console.line("sent " + plural(oCounts._Sent, "file") + " (" +
                      ByteSize::format(oCounts._SentBytes) + ", " +
                      std::to_string(oCounts._SentBytes) + " bytes), " +
                      std::to_string(oCounts._Unchanged) + " unchanged, " +
                      std::to_string(oCounts._FailedFiles) + " failed" + cRemoved + resent(oCounts) +
                      ", in " + aSeconds.data() + " s" + interrupted(oCounts._Interrupted));
    }
    if (nSignal != 0) {
        // Failed and untried files both land here: 10 files with 4 sent and 3 unchanged leave 3
        // not sent. The counts are unsigned, so sent and unchanged together must not exceed
        // _Files, or the result wraps to a huge number.
        std::size_t nNotSent = oCounts._Files - oCounts._Sent - oCounts._Unchanged;
        _Console.error(std::string("ftpdeploy: stopped by ") + StopSignal::name(nSignal) + ": " +
                       plural(oCounts._Sent, "file") + " sent (" +
                       ByteSize::format(oCounts._SentBytes) + "), " + std::to_string(nNotSent) +
                       " not sent, " + std::to_string(oCounts._Unchanged) + " unchanged; on " +
                       _Where + " each file not sent is as it was");
        // A signal outranks any failure counted in _Code. The value follows the shell convention:
        // SIGINT, which is 2, gives 130.
        return 128 + nSignal;
    }
    // Stays empty when every file was tried; only the closing lines of failures carry it.
    std::string cNotSent =
        oCounts._NotTried > 0 ? "; " + plural(oCounts._NotTried, "file") + " not tried" : "";
    // Success goes out through line() and each failure through error(). The three connection
    // failures quote _StopMessage, which is empty unless stoppedBy was called.
    switch (_Code) {
    case Published:
        _Console.line(std::string("ftpdeploy: ") + (_WhatIf ? "previewed " : "published to ") +
                      _Where);
        break;
    case Unreachable:
        _Console.error("ftpdeploy: the connection to " + _Host + " kept breaking off (" +
                       _StopMessage + ")" + cNotSent);
        break;
    case LoginRefused:
        _Console.error("ftpdeploy: " + _Host + " refused the login on a new connection (" +
                       _StopMessage + ")" + cNotSent);
        break;
    case TlsFailure:
        _Console.error("ftpdeploy: TLS failure on a new connection to " + _Host + " (" +
                       _StopMessage + ")" + cNotSent);
        break;
    default:
        // Declared under the last label on purpose or not, it must stay there or get its own
        // braces: a case added below would jump past its initialisation and not compile.
        std::string cOthers =
            oCounts._Other == 0 ? std::string() : ", " + std::to_string(oCounts._Other) + " other";
        _Console.error("ftpdeploy: not everything could be written: " +
                       plural(oCounts._FailedFiles, "file") + " and " +
                       plural(oCounts._FailedFolders, "folder") + cOthers +
                       " failed (see above)" + cNotSent);
        break;
    }
    return _Code;
}

}  // namespace ftpdeploy
