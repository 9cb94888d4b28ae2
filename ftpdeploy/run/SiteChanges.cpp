/*
 * Carries out changes on the server and prints a line for each one that succeeds, or with -whatif
 * prints the line without the change. Failures are returned as an Outcome for the caller to act
 * on, and folderFailed words those of folders. Removals and renames share change(), which receives
 * the server call as a function so that it can leave it uncalled.
 */
#include "run/SiteChanges.h"

namespace ftpdeploy {

Outcome SiteChanges::makeFolder(RemoteSite& oSite, const FolderChange& oFolder, bool& bMade) {
    bMade = false;
    Outcome oOutcome;
    if (_WhatIf) {
        bool bThere = false;
        if (!oFolder._SurelyMissing) {
            oOutcome = oSite.hasFolder(oFolder._Path, bThere);
        }
        // A failed lookup also leaves bThere false, so ok() is needed to keep an unanswered
        // question from counting as a missing folder.
        bMade = oOutcome.ok() && !bThere;
    } else {
        oOutcome = oSite.makeFolder(oFolder._Path, oFolder._Parents, bMade);
    }
    // A folder that was already there is a success without a line.
    if (oOutcome.ok() && bMade) {
        made(oFolder);
    }
    return oOutcome;
}

void SiteChanges::made(const FolderChange& oFolder) {
    _Console.line((_WhatIf ? "would create folder " : "created folder ") + oFolder._Shown);
    if (_WhatIf && !oFolder._WhatIfNote.empty()) {
        _Console.line(oFolder._WhatIfNote);
    }
}

Outcome SiteChanges::makeNewFolder(RemoteSite& oSite, const FolderChange& oFolder, bool& bMade) {
    Outcome oOutcome = oSite.makeNewFolder(oFolder._Path);
    bMade = oOutcome.ok();
    if (bMade) {
        made(oFolder);
    }
    // A refusal comes back as a plain success with bMade false, so callers must read bMade to
    // learn whether the folder is theirs. Other failures pass through unchanged.
    return oOutcome.failure() == Failure::Rejected ? Outcome() : oOutcome;
}

void SiteChanges::folderFailed(const std::string& cShown, const Outcome& oOutcome) {
    _Console.error((_WhatIf ? "error: folder " : "error: cannot create folder ") + cShown + ": " +
                   oOutcome.message());
}

Outcome SiteChanges::change(const char* cDone, const char* cWould, const std::string& cWhat,
                            const std::function<Outcome()>& fnMake) {
    // The callers' lambdas capture by reference, which holds because fnMake runs here, before
    // change returns, and is not kept.
    Outcome oOutcome = _WhatIf ? Outcome() : fnMake();
    if (oOutcome.ok()) {
        // No space is added between verb and cWhat, so cWhat must start with its own: "removed"
        // and " a.txt".
        _Console.line((_WhatIf ? std::string("would ") + cWould : std::string(cDone)) + cWhat);
    }
    return oOutcome;
}

Outcome SiteChanges::removeFile(RemoteSite& oSite, const std::string& cPath,
                                const std::string& cWhat) {
    return change("removed", "remove", cWhat, [&] { return oSite.removeFile(cPath); });
}

Outcome SiteChanges::removeFolder(RemoteSite& oSite, const std::string& cPath,
                                  const std::string& cWhat) {
    return change("removed", "remove", cWhat, [&] { return oSite.removeFolder(cPath); });
}

Outcome SiteChanges::rename(RemoteSite& oSite, const std::string& cFrom, const std::string& cTo,
                            const std::string& cWhat) {
    return change("renamed", "rename", cWhat, [&] { return oSite.rename(cFrom, cTo); });
}

Outcome SiteChanges::put(RemoteSite& oSite, const SiteUpload& oUpload, SiteFile& oPut) {
    // With -whatif oPut is left as the caller passed it.
    return _WhatIf ? Outcome() : oSite.put(oUpload, oPut);
}

}  // namespace ftpdeploy
