#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/Console.h"
#include "remote/RemoteSite.h"
#include "run/LockOwner.h"

namespace ftpdeploy {

// The lock a run takes on its destination: a folder .ftpdeploy-lock, which
// only one run can make, holding a file that names its owner. The holder
// writes the file again while it runs (refresh()). Another run waits for it
// a given time. A lock whose file the server last wrote longer ago than the
// stale age, by the server's clock, or one left by a process of this host
// that no longer runs, is taken over.
class DestinationLock {
public:
    static constexpr std::int64_t nStaleSeconds = 2 * 60 * 60;
    // The longest pause between two refreshes of the owner file.
    static constexpr std::int64_t nRefreshSeconds = 5 * 60;

    // The lock's clocks: the steady one for waits and refreshes, the pause
    // between tries, and UTC for the owner file's text.
    struct Clock {
        std::function<std::chrono::steady_clock::time_point()> _Now = [] {
            return std::chrono::steady_clock::now();
        };
        std::function<void(std::chrono::milliseconds)> _Sleep = [](std::chrono::milliseconds oPause) {
            std::this_thread::sleep_for(oPause);
        };
        std::function<std::int64_t()> _Utc;
    };
    // A lock folder without an owner file for this long was left half made.
    static constexpr std::int64_t nOwnerlessSeconds = 5;

    enum class Result {
        Taken,
        Held,         // by another run, for the whole wait
        Broken,       // the connection failed: see the outcome
        Unavailable,  // the server lets no lock folder be made: see the outcome
    };


    // cBase: the destination's absolute path, as the lines show the lock.
    DestinationLock(const std::string& cBase, const std::string& cRunId, Console& oConsole);

    // The age after which a lock counts as left over (for tests; default nStaleSeconds).
    void setStaleSeconds(std::int64_t nSeconds) { _StaleSeconds = nSeconds; }
    // The name of the file written once to learn the server's time: a
    // temporary name of the run, which later runs remove if it stays.
    void setProbe(const std::string& cName) { _Probe = cName; }
    void setClock(Clock oClock) { _Clock = std::move(oClock); }
    // Where the lock's folder is refused, first tries once to make the
    // destination itself: true when it made it now, so that the lock can
    // go in; a broken connection in the outcome. Spares a new destination
    // the looks for the lock and for the destination.
    using BaseMaker = std::function<bool(RemoteSite&, Outcome&)>;
    void setBaseMaker(BaseMaker fnMake) { _MakeBase = std::move(fnMake); }

    // Writes the owner file again when the last write is a refresh period
    // old, so that the server's time of the file shows that the run lives.
    // From any thread; a call while another refreshes returns at once. A
    // failed write is tried again at the next call.
    void refresh(RemoteSite& oSite);
    // Held, and its owner file not written for nPeriods refresh periods.
    bool overdue(double nPeriods);

    // claim(), then name() on the same site.
    Result take(RemoteSite& oSite, int nWaitSeconds, Outcome& oFailure);
    // The lock's folder made (Taken), waiting for another run's lock and
    // taking over a stale one as take() does; the owner file not yet
    // written, and the lock not yet taken() until name() writes it.
    Result claim(RemoteSite& oSite, int nWaitSeconds, Outcome& oFailure);
    // After claim(): the owner file, at once (another run takes over a lock
    // folder left without one for nOwnerlessSeconds). Taken, or the folder
    // removed again and Unavailable (refused) or Broken.
    Result name(RemoteSite& oSite, Outcome& oFailure);
    // Removes the lock if this run holds it.
    void release(RemoteSite& oSite);

    bool taken() const { return _Taken.load(); }
    const std::string& folder() const { return _Folder; }
    // Who holds it, after Held.
    const std::string& holder() const { return _Holder; }

private:
    enum class Seen { Owner, Ownerless, Missing, Failed };

    Seen look(RemoteSite& oSite, LockOwner& oOwner, Outcome& oFailure);
    bool takeOver(RemoteSite& oSite, Outcome& oFailure);
    // The owner file and the folder, whatever the server says.
    static void drop(RemoteSite& oSite, const std::string& cFolder);
    // Why the lock of oOwner, as the server holds it, counts as left over;
    // empty while it is alive.
    std::string staleness(RemoteSite& oSite, const LockOwner& oOwner, Outcome& oFailure);
    // The server's time now, from a file written to it once; none where the
    // server gives no time or lets nothing be written.
    std::optional<std::int64_t> serverNow(RemoteSite& oSite, Outcome& oFailure);
    std::int64_t utcNow() const;
    std::string ageText() const;
    std::chrono::seconds refreshPeriod() const;

    // Absolute, for the lines.
    std::string _Folder;
    std::string _OwnerFile;
    LockOwner _Own;
    Console& _Console;
    std::atomic<bool> _Taken{false};
    std::string _Holder;
    std::int64_t _StaleSeconds = nStaleSeconds;
    std::string _Probe;
    Clock _Clock;
    BaseMaker _MakeBase;
    // The server's time minus the steady clock's seconds, once learnt.
    bool _Probed = false;
    std::optional<std::int64_t> _ServerOffset;
    std::mutex _Refreshing;
    std::chrono::steady_clock::time_point _Written;
};

}  // namespace ftpdeploy
