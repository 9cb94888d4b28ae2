/*
 * Works out how far a run may rely on the server's state file. The text is parsed, the destination
 * it names is compared with the run's own, and the result carries the entries, the notes and
 * _Owned, which is set here just for an absent file or one naming this very destination.
 */
#include "plan/StateTrust.h"

#include "names/ReservedNames.h"

namespace ftpdeploy {

namespace {

// Where the times are the server's own, an unreadable state file costs only the removals.
std::string consequence(bool bSetsTimes) {
    // Without kept times, a file is unchanged only if the state file vouches for it.
    return bSetsTimes ? "nothing is removed in this run" : "every file counts as new";
}

}  // namespace

// The lock is the probe: a listing that leaves it out might leave out the state file too, so
// absence is proved only where the lock shows. No listing proves nothing.
bool StateTrust::surelyAbsent(const SiteListing* pDestination) {
    return pDestination != nullptr && pDestination->complete() &&
           pDestination->find(ReservedNames::lock()) != nullptr &&
           pDestination->find(ReservedNames::stateFile()) == nullptr;
}

StateTrust StateTrust::none() {
    StateTrust oTrust;
    oTrust._Owned = true;
    return oTrust;
}

StateTrust StateTrust::read(std::string cText, const std::string& cWhere, bool bSetsTimes) {
    StateTrust oTrust;
    std::vector<std::string> aNotes;
    bool bRead = oTrust._State.parse(cText, aNotes);
    // Moved only after parse() has read it, and kept even when unreadable.
    oTrust._Text = std::move(cText);
    if (!bRead) {
        oTrust._Notes.push_back("note: the state file on the server is unreadable: " +
                                consequence(bSetsTimes));
        return oTrust;
    }
    for (const std::string& cNote : aNotes) {
        oTrust._Notes.push_back("note: " + cNote);
    }
    const std::string& cNamed = oTrust._State.destination();
    // The entries still count here; just _Owned stays unset.
    if (cNamed.empty()) {
        oTrust._Notes.push_back(
            "note: the state file on the server names no destination: nothing is removed in this"
            " run");
    } else if (cNamed != cWhere) {
        // The same server under another name keeps its unchanged files:
        // the listings must show each exactly as recorded after its upload.
        oTrust._Notes.push_back("note: the state file on the server belongs to " + cNamed +
                                ", not to " + cWhere +
                                ": a file counts as unchanged only where the server lists it"
                                " exactly as recorded, nothing is removed");
        oTrust._State.setOtherDestination(true);
    } else {
        oTrust._Owned = true;
    }
    return oTrust;
}

// Nothing is parsed, so the state has no entries.
StateTrust StateTrust::oversized(const std::string& cWhy, bool bSetsTimes) {
    StateTrust oTrust;
    oTrust._Notes.push_back("note: the state file on the server is unreadable (" + cWhy +
                            "): " + consequence(bSetsTimes));
    return oTrust;
}

}  // namespace ftpdeploy
