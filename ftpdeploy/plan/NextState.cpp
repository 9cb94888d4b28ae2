#include "plan/NextState.h"

namespace ftpdeploy {

namespace {

// What the run sent, as StateFile merges it into its entries.
StateFile::Added sent(const RunRecord& oRun) {
    return [&oRun](std::size_t nAt, std::string_view& cPath, StateEntry& oEntry) {
        cPath = oRun._Sent[nAt].first;
        oEntry = oRun._Sent[nAt].second;
    };
}

}  // namespace

std::string NextState::text(StateFile oLast, const RunRecord& oRun) {
    return state(std::move(oLast), oRun).text(oRun._Sent.size(), sent(oRun));
}

void NextState::write(const StateFile& oState, const RunRecord& oRun, const StateFile::Part& fnPart) {
    oState.write(oRun._Sent.size(), sent(oRun), fnPart);
}

StateFile NextState::state(StateFile oLast, const RunRecord& oRun) {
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
    StateFile oState = oLast.otherDestination() ? std::move(oOther) : std::move(oLast);
    oState.setDestination(oRun._Where);
    for (const std::string& cPath : oRun._Dropped) {
        oState.remove(cPath);
    }
    for (const std::string& cPath : oRun._MadeFolders) {
        oState.addFolder(cPath);
    }
    return oState;
}

}  // namespace ftpdeploy
