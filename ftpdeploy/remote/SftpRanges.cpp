#include "remote/SftpRanges.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "base/ByteSize.h"
#include "remote/ByteRanges.h"
#include "remote/RangeWriters.h"
#include "remote/SftpRangeSession.h"

namespace ftpdeploy {

namespace {

// What the sessions of one file share, under its lock.
struct Shared : RangeWriters {
    // The sessions alive, for a stop signal to interrupt.
    std::set<SftpRangeSession*> _Sessions;

    using RangeWriters::RangeWriters;
};

void say(const SftpSettings& oSettings, const std::string& cLine) {
    if (oSettings._Connection._Dialogue) {
        oSettings._Connection._Dialogue("* " + cLine);
    }
}

// One session's work: ranges until none is left, a new session after each break.
void work(const SftpSettings& oSettings, const std::string& cPath, const SiteUpload& oUpload,
          Shared& oShared) {
    SftpRangeSession oSession(oSettings);
    bool bOpen = false;
    bool bEverOpen = false;
    std::unique_lock<std::mutex> oGuard(oShared._Lock);
    oShared._Sessions.insert(&oSession);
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
        oGuard.unlock();
        Outcome oOutcome;
        if (!bOpen) {
            oOutcome = oSession.open(cPath);
            bOpen = oOutcome.ok();
            bEverOpen = bEverOpen || bOpen;
        }
        if (bOpen) {
            oOutcome = oSession.write(oUpload._Local, oRange.next(), oRange.left(),
                                      [&](std::uint64_t nBytes) {
                                          std::lock_guard<std::mutex> oInner(oShared._Lock);
                                          oShared._Book.advance(*nIndex, nBytes);
                                          return !oShared._Stop;
                                      });
        }
        oGuard.lock();
        --oShared._Writing;
        oShared._Changed.notify_all();
        if (oOutcome.ok()) {
            continue;
        }
        oShared._Why = oOutcome.message();
        if (!bOpen && !bEverOpen) {
            // This session never started: its range is the others'.
            oShared._Book.handBack(*nIndex);
            say(oSettings, "a further session for " + cPath + " did not start: " + oShared._Why);
            break;
        }
        bOpen = false;
        if (oShared._Stop) {
            break;
        }
        const ByteRange& oNow = oShared._Book.range(*nIndex);
        bool bAgain = oShared._Book.broke(*nIndex);
        say(oSettings, "the range at " + std::to_string(oNow._Offset) + " of " + cPath +
                           " broke after " + std::to_string(oNow._Done) + " bytes (" +
                           oShared._Why + ")" +
                           (bAgain ? ": it goes on from there on a new session" : ": given up"));
        oShared._Changed.notify_all();
    }
    oGuard.unlock();
    if (bOpen) {
        oSession.close();
    }
    oGuard.lock();
    oShared._Sessions.erase(&oSession);
    --oShared._Running;
    oShared._Changed.notify_all();
}

}  // namespace

std::uint64_t SftpRanges::from(const std::optional<std::string>& cValue) {
    return ConnectionBudget::rangesFrom(cValue, nDefaultFrom);
}

int SftpRanges::claim(const SftpSettings& oSettings, std::uint64_t nSize, std::size_t nBeside) {
    std::uint64_t nFrom = oSettings._RangesFrom;
    if (nFrom == 0 || nSize < nFrom || !oSettings._Budget) {
        return 0;
    }
    return oSettings._Budget->claimRanges(nSize, nFrom / nMinimumParts, nBeside);
}

void SftpRanges::release(const SftpSettings& oSettings, int nSessions) {
    if (oSettings._Budget && nSessions > 0) {
        oSettings._Budget->release(nSessions);
    }
}

Outcome SftpRanges::write(const SftpSettings& oSettings, int nSessions, const std::string& cPath,
                          const SiteUpload& oUpload) {
    std::uint64_t nMinimum = std::max<std::uint64_t>(1, oSettings._RangesFrom / nMinimumParts);
    Shared oShared(oUpload._Size, nSessions, nMinimum);
    auto nRanges = oShared._Book.ranges().size();
    say(oSettings, "sending " + cPath + " (" + ByteSize::format(oUpload._Size) + ") in " +
                       std::to_string(nRanges) + " ranges over " + std::to_string(nRanges) +
                       " further sessions");
    return oShared.run(
        [&] { work(oSettings, cPath, oUpload, oShared); },
        // A session that waits for the server returns at once.
        [&] {
            for (SftpRangeSession* pSession : oShared._Sessions) {
                pSession->interrupt();
            }
        },
        [&] { return oShared._Book.confirmed(); }, oUpload._Progress);
}

}  // namespace ftpdeploy
