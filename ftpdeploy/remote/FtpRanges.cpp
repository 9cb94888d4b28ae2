#include "remote/FtpRanges.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/ByteSize.h"
#include "remote/ByteRanges.h"
#include "remote/RangeWriters.h"

namespace ftpdeploy {

namespace {

// What the connections of one file share, under its lock.
struct Shared : RangeWriters {
    // The bytes each range's try under way handed to the network.
    std::vector<std::uint64_t> _Sent;

    Shared(std::uint64_t nSize, int nCount, std::uint64_t nMinimum)
        : RangeWriters(nSize, nCount, nMinimum), _Sent(_Book.ranges().size(), 0) {}

    std::uint64_t sent() const {
        std::uint64_t nBytes = 0;
        for (std::size_t nAt = 0; nAt < _Sent.size(); ++nAt) {
            const ByteRange& oRange = _Book.range(nAt);
            nBytes += oRange.left() == 0 ? oRange._Length : std::min(_Sent[nAt], oRange._Length);
        }
        return nBytes;
    }
};

void say(const ConnectionSettings& oSettings, const std::string& cLine) {
    if (oSettings._Dialogue) {
        oSettings._Dialogue("* " + cLine);
    }
}

// One connection's work: ranges until none is left, a new connection after each break.
void work(const ConnectionSettings& oSettings, const std::string& cPath, const SiteUpload& oUpload,
          std::uint64_t nBase, Shared& oShared) {
    FtpConnection oConnection(oSettings);
    std::unique_lock<std::mutex> oGuard(oShared._Lock);
    while (!oShared._Stop) {
        std::optional<std::size_t> nIndex = oShared._Book.take();
        if (!nIndex) {
            if (!oShared.waitForMore(oGuard)) {
                break;
            }
            continue;
        }
        ByteRange oRange = oShared._Book.range(*nIndex);
        ++oShared._Writing;
        oShared._Sent[*nIndex] = 0;
        oGuard.unlock();
        oConnection.watch([&oShared, nIndex](std::uint64_t nSent, double /*nSeconds*/) {
            std::lock_guard<std::mutex> oInner(oShared._Lock);
            oShared._Sent[*nIndex] = nSent;
        });
        // A range goes whole or not at all: what a broken STOR wrote is not known.
        Outcome oOutcome = oConnection.uploadAt(cPath, oUpload._Local, std::string(),
                                                nBase + oRange._Offset, oRange._Length);
        oGuard.lock();
        --oShared._Writing;
        oShared._Changed.notify_all();
        if (oOutcome.ok()) {
            oShared._Book.advance(*nIndex, oRange._Length);
            continue;
        }
        oShared._Why = oOutcome.message();
        if (!oConnection.hasLoggedIn()) {
            // This connection never started: its range is the others'.
            oShared._Book.handBack(*nIndex);
            say(oSettings, "a further connection for " + cPath + " did not start: " + oShared._Why);
            break;
        }
        if (oOutcome.interrupted()) {
            oShared._Stop = true;
            break;
        }
        oConnection.renew();
        bool bAgain = oShared._Book.broke(*nIndex);
        say(oSettings, "the range at " + std::to_string(nBase + oRange._Offset) + " of " + cPath +
                           " broke (" + oShared._Why + ")" +
                           (bAgain ? ": it is sent again on a new connection" : ": given up"));
        oShared._Changed.notify_all();
    }
    --oShared._Running;
    oShared._Changed.notify_all();
    oGuard.unlock();
    // QUIT on the way out, before the budget gets the place back.
}

}  // namespace

std::uint64_t FtpRanges::from(const std::optional<std::string>& cValue) {
    return ConnectionBudget::rangesFrom(cValue, 0);
}

int FtpRanges::claim(const ConnectionSettings& oSettings, std::uint64_t nSize,
                     std::size_t nBeside) {
    std::uint64_t nFrom = oSettings._RangesFrom;
    if (nFrom == 0 || nSize < nFrom || !oSettings._Budget || oSettings._WritesAtOffset->load() == 0) {
        return 0;
    }
    return oSettings._Budget->claimRanges(nSize, nFrom / nMinimumParts, nBeside);
}

void FtpRanges::release(const ConnectionSettings& oSettings, int nConnections) {
    if (oSettings._Budget && nConnections > 0) {
        oSettings._Budget->release(nConnections);
    }
}

std::optional<bool> FtpRanges::writesAtOffset(FtpConnection& oConnection,
                                              const std::string& cTemporary) {
    const ConnectionSettings& oSettings = oConnection.settings();
    int nKnown = oSettings._WritesAtOffset->load();
    if (nKnown >= 0) {
        return nKnown == 1;
    }
    std::vector<FtpReply> aReplies;
    Outcome oOutcome = oConnection.upload(cTemporary, {}, cProbeFirst, {}, aReplies);
    bool bRefused = false;
    if (oOutcome.ok()) {
        oOutcome = oConnection.uploadAt(cTemporary, {}, cProbePast, nProbePastAt, 0);
        if (oOutcome.ok()) {
            oOutcome = oConnection.uploadAt(cTemporary, {}, cProbeInto, nProbeIntoAt, 0);
        }
        // A refusal of REST or of the STOR after it: ProFTPD answers 554 (451
        // without AllowStoreRestart) and resets the connection, which reads
        // as broken. A connection that did break there only costs the ranges.
        bRefused = !oOutcome.ok() && !oOutcome.interrupted();
    }
    std::string cHeld;
    if (oOutcome.ok()) {
        oOutcome = oConnection.download(cTemporary, cHeld);
    }
    if (!oOutcome.ok() && !bRefused) {
        // Broken on the way: nothing learnt; the file goes over this connection.
        say(oSettings, "the check whether the server writes from where REST says broke: " +
                           oOutcome.message());
        return std::nullopt;
    }
    bool bWrites = oOutcome.ok() && cHeld == cProbeHeld;
    // Told once, whichever connection learnt it first.
    int nBefore = oSettings._WritesAtOffset->exchange(bWrites ? 1 : 0);
    if (!bWrites && nBefore != 0 && oSettings._Note) {
        oSettings._Note("note: the server does not write an upload from where REST says (" +
                        (bRefused ? oOutcome.message()
                                  : "it held " + std::to_string(cHeld.size()) + " bytes, not " +
                                        std::to_string(cProbeHeld.size())) +
                        "): large files go over one connection each");
    }
    return bWrites;
}

Outcome FtpRanges::write(const ConnectionSettings& oSettings, int nConnections,
                         const std::string& cPath, const SiteUpload& oUpload) {
    std::uint64_t nMinimum = std::max<std::uint64_t>(1, oSettings._RangesFrom / nMinimumParts);
    std::uint64_t nBase = std::min(nHead, oUpload._Size);
    Shared oShared(oUpload._Size - nBase, nConnections, nMinimum);
    auto nRanges = oShared._Book.ranges().size();
    say(oSettings, "sending " + cPath + " (" + ByteSize::format(oUpload._Size) + ") in " +
                       std::to_string(nRanges) + " ranges over " + std::to_string(nRanges) +
                       " further connections");
    // Their places are claimed in the budget already.
    ConnectionSettings oFurther = oSettings;
    oFurther._Budget.reset();
    return oShared.run([&] { work(oFurther, cPath, oUpload, nBase, oShared); }, {},
                       [&] { return nBase + oShared.sent(); }, oUpload._Progress);
}

}  // namespace ftpdeploy
