#pragma once

#include <cstdint>
#include <string>

#include "Console.h"
#include "LockOwner.h"
#include "RemoteSite.h"

namespace ftpdeploy {

// The lock a run takes on its destination: a folder .ftpdeploy-lock, which
// only one run can make, holding a file that names its owner. Another run
// waits for it a given time. A lock older than nStaleSeconds, or one left by
// a process of this host that no longer runs, is taken over.
class DestinationLock {
public:
    static constexpr std::int64_t nStaleSeconds = 2 * 60 * 60;
    // A lock folder without an owner file for this long was left half made.
    static constexpr std::int64_t nOwnerlessSeconds = 5;

    enum class Result {
        Taken,
        Held,         // by another run, for the whole wait
        Broken,       // the connection failed: see the outcome
        Unavailable,  // the server lets no lock folder be made: see the outcome
    };

    // Its name in the destination folder.
    static const std::string& name();

    // cBase: the destination's absolute path, as the lines show the lock.
    DestinationLock(const std::string& cBase, const std::string& cRunId, Console& oConsole);

    Result take(RemoteSite& oSite, int nWaitSeconds, Outcome& oFailure);
    // Removes the lock if this run holds it.
    void release(RemoteSite& oSite);

    bool taken() const { return _Taken; }
    const std::string& folder() const { return _Folder; }
    // Who holds it, after Held.
    const std::string& holder() const { return _Holder; }

private:
    enum class Seen { Owner, Ownerless, Missing, Failed };

    Seen look(RemoteSite& oSite, LockOwner& oOwner, Outcome& oFailure);
    bool takeOver(RemoteSite& oSite, Outcome& oFailure);
    // The owner file and the folder, whatever the server says.
    static void drop(RemoteSite& oSite, const std::string& cFolder);

    // Absolute, for the lines.
    std::string _Folder;
    std::string _OwnerFile;
    LockOwner _Own;
    Console& _Console;
    bool _Taken = false;
    std::string _Holder;
};

}  // namespace ftpdeploy
