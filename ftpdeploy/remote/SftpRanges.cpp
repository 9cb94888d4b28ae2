#include "remote/SftpRanges.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/ByteSize.h"
#include "platform/StopSignal.h"
#include "remote/ByteRanges.h"
#include "remote/SftpRangeSession.h"

namespace ftpdeploy {

namespace {

constexpr std::chrono::milliseconds oTurn{200};

// What the sessions of one file share, under its lock.
struct Shared {
    std::mutex _Lock;
    std::condition_variable _Changed;
    ByteRanges _Book;
    // Sessions alive, and ranges being written.
    int _Running = 0;
    int _Writing = 0;
    bool _Stop = false;
    // Why the last session failed to start or broke.
    std::string _Why;
    // The sessions alive, for a stop signal to interrupt.
    std::set<SftpRangeSession*> _Sessions;

    Shared(std::uint64_t nSize, int nCount, std::uint64_t nMinimum)
        : _Book(nSize, nCount, nMinimum) {}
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
            // Another session's range may break and come back.
            if (oShared._Book.givenUp() || oShared._Book.complete() ||
                oShared._Writing == 0) {
                break;
            }
            oShared._Changed.wait_for(oGuard, oTurn);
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
    auto oStart = std::chrono::steady_clock::now();
    std::vector<std::thread> aThreads;
    oShared._Running = static_cast<int>(nRanges);
    for (std::size_t nAt = 0; nAt < nRanges; ++nAt) {
        aThreads.emplace_back(work, std::cref(oSettings), std::cref(cPath), std::cref(oUpload),
                              std::ref(oShared));
    }
    {
        // Each session's calls are bounded by the timeouts, and its tries by the book.
        std::unique_lock<std::mutex> oGuard(oShared._Lock);
        while (oShared._Running > 0) {
            oShared._Changed.wait_for(oGuard, oTurn);
            if (StopSignal::received() != 0 && !oShared._Stop) {
                // A session that waits for the server returns at once.
                oShared._Stop = true;
                for (SftpRangeSession* pSession : oShared._Sessions) {
                    pSession->interrupt();
                }
            }
            if (oUpload._Progress) {
                double nSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - oStart).count();
                oUpload._Progress(oShared._Book.confirmed(), nSeconds);
            }
        }
    }
    for (std::thread& oThread : aThreads) {
        oThread.join();
    }
    if (oShared._Book.complete()) {
        return Outcome();
    }
    if (int nSignal = StopSignal::received()) {
        return Outcome::fromCurl(CURLE_ABORTED_BY_CALLBACK, 0, std::string(), std::string())
            .as(Failure::NotTried, std::string("stopped by ") + StopSignal::name(nSignal));
    }
    return Outcome(Failure::Broken, "the ranges did not all arrive: " + oShared._Why);
}

}  // namespace ftpdeploy
