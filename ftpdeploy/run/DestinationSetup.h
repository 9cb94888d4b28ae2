#pragma once

#include <memory>
#include <string>

#include "base/Console.h"
#include "cli/Options.h"
#include "names/TemporaryNames.h"
#include "run/DestinationLock.h"
#include "run/SiteChanges.h"
#include "run/SitePool.h"

namespace ftpdeploy {

// The destination folder a run publishes to, made where it is missing, and
// the lock on it: taken first, since taking it shows that the destination
// exists; only where the lock cannot be made is the destination looked for.
// With -whatif no lock: the destination is only looked for.
class DestinationSetup {
public:
    // cBase: the destination's absolute path, for the lines.
    DestinationSetup(const Options& oOptions, Console& oConsole, SitePool& oPool,
                     TemporaryNames& oNames, SiteChanges& oChanges, std::string cBase);
    ~DestinationSetup();
    DestinationSetup(const DestinationSetup&) = delete;
    DestinationSetup& operator=(const DestinationSetup&) = delete;

    // False when another run held the lock for the whole wait. Once the
    // lock's folder is made, its owner file may still be under way on the
    // first site, where the pool has others to read with meanwhile.
    bool prepare();
    // The owner file written, or the lock given up with its line: before
    // anything is written, or removed, under the lock.
    void settle();
    // Removes the lock if this run holds it; bFresh: on a fresh connection.
    void release(bool bFresh);

    bool existed() const { return _Existed; }
    // Made by this run, or with -whatif to be.
    bool created() const { return _Created; }
    // The destination could not be made or looked for.
    Failure failure() const { return _Failure; }
    // Not ok when the run has to stop: a connection broke.
    const Outcome& stop() const { return _Stop; }

    // The run's lock, where it tried one.
    DestinationLock* lock() const { return _Lock.get(); }
    // Another run held the destination for the whole wait; it names the holder.
    bool lockHeld() const { return _LockHeld; }
    std::string lockHolder() const { return _Lock ? _Lock->holder() : std::string(); }
    // No other run uses what earlier runs left: this run holds the lock, or
    // changes nothing.
    bool alone() const { return !_Changes.writes() || (_Lock && _Lock->taken()); }

private:
    // Looked for, and made where it is missing.
    void ensure();
    bool takeLock();
    // The line, and the stop, of a lock not taken for nResult.
    void judge(DestinationLock::Result nResult, const Outcome& oFailure);
    void fail(const Outcome& oOutcome);

    const Options& _Options;
    Console& _Console;
    SitePool& _Pool;
    TemporaryNames& _Names;
    SiteChanges& _Changes;
    std::string _Base;
    std::unique_ptr<DestinationLock> _Lock;
    bool _LockHeld = false;
    // The owner file is being written: settle() says how it went.
    bool _Naming = false;
    DestinationLock::Result _Named = DestinationLock::Result::Taken;
    Outcome _NameFailure;
    bool _Existed = false;
    bool _Created = false;
    Failure _Failure = Failure::None;
    Outcome _Stop;
};

}  // namespace ftpdeploy
