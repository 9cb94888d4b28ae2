#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/StateFile.h"

namespace ftpdeploy {

// What a run did that its state file records.
struct RunRecord {
    // The destination, as the state file names it ("host path").
    std::string _Where;
    // The server keeps the times it is given.
    bool _SetsTimes = false;
    // Paths of the last state file the new one leaves out.
    std::set<std::string> _Dropped;
    // Folders this run made (the destination itself left out).
    std::vector<std::string> _MadeFolders;
    // Files this run found on the server as recorded: of another
    // destination's records only these stay.
    std::vector<std::string_view> _Unchanged;
    // What this run sent, in the order of the paths.
    std::vector<std::pair<std::string_view, StateEntry>> _Sent;
};

// The state file a run leaves: that of the last run (read in this
// destination) with what this run removed or gave up left out and what it
// made and sent added. Only what this run sent joins what earlier runs sent:
// a file that merely equals the source may have been put there by someone
// else. No I/O.
class NextState {
public:
    static std::string text(StateFile oLast, const RunRecord& oRun);
    // True where text() would give the very text oLast was read from: a run
    // that changed nothing in a state file read as it is written.
    static bool leavesAsRead(const StateFile& oLast, const RunRecord& oRun);
};

}  // namespace ftpdeploy
