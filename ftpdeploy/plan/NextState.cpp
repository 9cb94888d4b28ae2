#include "plan/NextState.h"

namespace ftpdeploy {

std::string NextState::text(StateFile oLast, const RunRecord& oRun) {
    StateFile oOther;
    if (oLast.otherDestination() && !oRun._SetsTimes) {
        // Of another destination's records only those this run found exactly
        // on the server stay (a server that keeps given times needs none).
        for (std::string_view cPath : oRun._Unchanged) {
            if (const StateEntry* oEntry = oLast.find(std::string(cPath))) {
                oOther.set(std::string(cPath), *oEntry);
            }
        }
    }
    StateFile& oState = oLast.otherDestination() ? oOther : oLast;
    oState.setDestination(oRun._Where);
    for (const std::string& cPath : oRun._Dropped) {
        oState.remove(cPath);
    }
    for (const std::string& cPath : oRun._MadeFolders) {
        oState.addFolder(cPath);
    }
    return oState.text(oRun._Sent.size(),
                       [&](std::size_t nAt, std::string_view& cPath, StateEntry& oEntry) {
                           cPath = oRun._Sent[nAt].first;
                           oEntry = oRun._Sent[nAt].second;
                       });
}

}  // namespace ftpdeploy
