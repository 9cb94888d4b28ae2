#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Console.h"
#include "cli/Options.h"
#include "local/SourceTree.h"
#include "names/TemporaryNames.h"
#include "plan/SendPlan.h"
#include "plan/StateFile.h"
#include "platform/StopSignal.h"
#include "run/DestinationSetup.h"
#include "run/PublicationWork.h"
#include "run/Reporter.h"
#include "run/SiteChanges.h"
#include "run/SitePool.h"

namespace ftpdeploy {

// One publication of a scanned source to a destination over a pool of
// sites: the destination folder and its lock, what the server holds, the
// plan, the folders, the files, the removal of what left the source, and
// the state file for the next run.
class Publication {
public:
    // cBase: the destination's absolute path, for the lines; cWhere: host and
    // path, as the state file names its destination.
    Publication(const Options& oOptions, Console& oConsole, Reporter& oReporter,
                const SourceTree& oTree, SitePool& oPool, TemporaryNames& oNames,
                std::string cBase, std::string cWhere);

    void run();

    // Another run held the destination for the whole wait; it names the holder.
    bool lockHeld() const { return _Setup.lockHeld(); }
    std::string lockHolder() const { return _Setup.lockHolder(); }

    // For the summary: the counts; each failure and what stopped the run go
    // to the reporter.
    RunCounts counts() const;
    void report() const;

private:
    std::string shown(const FolderWork& oFolder) const {
        return oFolder._Path.empty() ? _Base : oFolder._Path + "/";
    }

    // A folder that could not be made or looked at: its line, and a stop
    // unless the server only refused it.
    void failFolder(FolderWork& oFolder, const Outcome& oOutcome);
    // The lock's owner file written again on oSite when it is due.
    void keepLock(RemoteSite& oSite);
    void takeInventory();
    void removeLeftovers();
    void loadState();
    // The state file's text, on any site: what loadState() then reads.
    void downloadState(RemoteSite& oSite);
    // True where the inventory changed: a folder made or found, so the plan is made again.
    bool prepareFolders(const SendPlan& oPlan);
    // The folders made and a step for each file, the plan made once where nothing changed.
    void planFiles();
    // The listings read again in UTC where they are in the server's local time.
    void learnListingZone();
    void check();
    void send();
    void readServerTimes();
    void removeStale();
    void saveState();
    bool anyFailed() const;
    // The run has to stop (a connection broke for good), or a stop signal came.
    void stop(const Outcome& oOutcome);
    bool stopped() const { return _Stopped.load() || StopSignal::received() != 0; }

    const Options& _Options;
    Console& _Console;
    Reporter& _Reporter;
    const SourceTree& _Tree;
    SitePool& _Pool;
    TemporaryNames& _Names;
    std::string _Base;
    std::string _Where;
    SiteChanges _Changes;
    DestinationSetup _Setup;
    bool _SetsTimes = false;
    PublicationWork _Work;
    // What the listings' times were shifted by, to UTC.
    std::int64_t _ZoneOffset = 0;
    Inventory _Inventory;
    StateFile _OldState;
    // The state file's download, once tried.
    bool _StateTried = false;
    Outcome _StateRead;
    std::string _StateText;
    bool _StateOverflowed = false;
    // Of the old state file only its size and digest stay: its text is let go once read.
    std::size_t _OldStateSize = 0;
    std::string _OldStateDigest;
    // The state file names this destination and could be read: removal may go on.
    bool _StateOwned = false;
    // Paths of the old state file that the new one leaves out.
    std::set<std::string> _Dropped;
    std::size_t _Removed = 0;
    std::vector<Failure> _OtherFailures;
    std::size_t _ToSend = 0;
    std::atomic<std::uint64_t> _Resent{0};
    std::atomic<std::size_t> _TriedAgain{0};
    mutable std::mutex _Progress;
    std::atomic<bool> _Stopped{false};
    Failure _StopFailure = Failure::None;
    std::string _StopMessage;
};

}  // namespace ftpdeploy
