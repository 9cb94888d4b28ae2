#include "plan/NextState.h"

namespace ftpdeploy {

std::string NextState::text(StateFile oLast, const RunRecord& oRun) {
    if (oLast.otherDestination()) {
        // Of another destination's records only those this run found exactly
        // on the server stay (a server that keeps given times needs none).
        oLast.keepOnly(oRun._SetsTimes ? std::vector<std::string_view>() : oRun._Unchanged);
    }
    oLast.setDestination(oRun._Where);
    oLast.remove(oRun._Dropped);
    for (const std::string& cPath : oRun._MadeFolders) {
        oLast.addFolder(cPath);
    }
    return oLast.text(oRun._Sent.size(),
                      [&](std::size_t nAt, std::string_view& cPath, StateEntry& oEntry) {
                          cPath = oRun._Sent[nAt].first;
                          oEntry = oRun._Sent[nAt].second;
                      });
}

bool NextState::leavesAsRead(const StateFile& oLast, const RunRecord& oRun) {
    return oLast.asWritten() && !oLast.otherDestination() && oLast.destination() == oRun._Where &&
           oRun._Dropped.empty() && oRun._MadeFolders.empty() && oRun._Sent.empty();
}

}  // namespace ftpdeploy
