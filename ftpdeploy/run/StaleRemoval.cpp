/*
 * Removes the planned files first and then the planned folders, because a folder may go only when
 * everything listed in it is in _Gone. Results of removals pass through settle, which sorts them
 * into done, refused or broken. Once _Broken is not ok, run returns and leaves the rest untried.
 */
#include "run/StaleRemoval.h"

#include <vector>

namespace ftpdeploy {

StaleRemoval::StaleRemoval(RemoteSite& oSite, Console& oConsole, SiteChanges& oChanges)
    : _Site(oSite), _Console(oConsole), _Changes(oChanges) {}

void StaleRemoval::run(const RemovalPlan& oPlan, const StateFile& oState) {
    for (const std::string& cPath : oPlan.files()) {
        ServerFile oServer;
        if (_Inventory != nullptr) {
            oServer = _Inventory->file(cPath);
        }
        // The server is asked only when the inventory gave no answer, which saves a request per
        // known file.
        if (oServer._Kind == ServerFile::Kind::Unknown) {
            _Broken = _Site.inspect(cPath, oServer);
            if (!_Broken.ok()) {
                return;
            }
        }
        // The result of find is dereferenced unchecked: each file in the plan must have an entry
        // in oState.
        Removal oRemoval = RemovalPlan::decide(cPath, *oState.find(cPath), oServer);
        switch (oRemoval._Action) {
        case Removal::Action::Forget:
            _Dropped.insert(cPath);
            // Counts as gone so that it does not hold up its folder, but adds nothing to _Removed.
            _Gone.insert(cPath);
            continue;
        case Removal::Action::Keep:
        case Removal::Action::Disown:
            _Console.line("left " + cPath + ": " + oRemoval._Reason);
            if (oRemoval._Action == Removal::Action::Disown) {
                // Only the entry goes. The file is still there and stays out of _Gone, so its
                // folder will be found not empty.
                _Dropped.insert(cPath);
            }
            continue;
        case Removal::Action::Remove:
            break;
        }
        settle(_Changes.removeFile(_Site, cPath, " " + cPath), cPath, cPath);
        if (!_Broken.ok()) {
            return;
        }
    }
    // A nested folder must come before its parent in the plan: "a" can go only once "a/b" is in
    // _Gone.
    for (const std::string& cPath : oPlan.folders()) {
        removeFolder(cPath);
        if (!_Broken.ok()) {
            return;
        }
    }
}

void StaleRemoval::removeFolder(const std::string& cPath) {
    std::vector<std::string> aNames;
    Outcome oOutcome = _Site.names(cPath, aNames);
    if (oOutcome.failure() == Failure::Rejected) {
        // Gone already, or no folder: nothing of it to remove.
        _Dropped.insert(cPath);
        _Gone.insert(cPath);
        return;
    }
    if (!oOutcome.ok()) {
        _Broken = oOutcome;
        return;
    }
    for (const std::string& cName : aNames) {
        // Names are compared as full paths: "old.css" in "css" is looked up as "css/old.css". With
        // -whatif the files are still listed, and _Gone is what makes the folder count as empty.
        if (_Gone.count(cPath + "/" + cName) == 0) {
            // Something this tool did not put there, or could not remove: kept for a later run.
            _Console.line("left folder " + cPath + "/: not empty");
            return;
        }
    }
    std::string cShown = "folder " + cPath + "/";
    settle(_Changes.removeFolder(_Site, cPath, " " + cShown), cPath, cShown);
}

void StaleRemoval::settle(const Outcome& oOutcome, const std::string& cPath,
                          const std::string& cShown) {
    if (oOutcome.ok()) {
        _Dropped.insert(cPath);
        _Gone.insert(cPath);
        ++_Removed;
    } else if (oOutcome.failure() == Failure::Rejected) {
        // Its entry stays, for the next run to try again.
        _Console.error("error: cannot remove " + cShown + ": " + oOutcome.message());
        // _Broken stays ok, so the run carries on with the next path; this one is not in _Gone and
        // therefore keeps its parent folder.
        ++_Refused;
    } else {
        _Broken = oOutcome;
    }
}

}  // namespace ftpdeploy
