/*
 * Walks the folder listings already read into an inventory and settles each leftover file it finds
 * there. run() removes ordinary temporaries itself and passes set-aside copies to settleAside(),
 * which asks finalNameOf() which name the copy's mark belongs to and then deletes the copy,
 * renames it back or leaves it. Copies renamed back are collected during the walk and entered in
 * the inventory after it. A refused removal or rename costs only a note, while another failure in
 * settling a set-aside copy is kept in _Broken, which run() returns.
 */
#include "run/LeftoverCleanup.h"

#include <set>

#include "base/RemotePath.h"
#include "platform/StopSignal.h"

namespace ftpdeploy {

LeftoverCleanup::LeftoverCleanup(RemoteSite& oSite, Console& oConsole, SiteChanges& oChanges,
                                 const TemporaryNames& oNames, const StateFile& oState,
                                 const std::vector<SourceFile>& aFiles)
    : _Site(oSite),
      _Console(oConsole),
      _Changes(oChanges),
      _Names(oNames),
      _State(oState),
      _Files(aFiles) {}

Outcome LeftoverCleanup::run(Inventory& oInventory) {
    // Filled during the walk and added to the listings after it, so that no listing changes while
    // its entries are iterated.
    Back aBack;
    for (const auto& [cFolder, oListing] : oInventory._Listings) {
        if (!_Broken.ok() || StopSignal::received() != 0) {
            break;
        }
        for (const auto& [cListed, oEntry] : oListing.entries()) {
            std::string cName(cListed);
            if (oEntry._Kind == SiteEntry::Kind::Folder || !_Names.isLeftover(cName)) {
                continue;
            }
            // The destination's own listing has the empty key, so a name there takes no slash: ""
            // and "x" give "x", "css" and "x" give "css/x".
            std::string cPath = cFolder.empty() ? cName : cFolder + "/" + cName;
            if (_State.find(cPath) != nullptr) {
                // Published by a run under that name: a file, not a temporary.
                continue;
            }
            // Must come before the removal below: a set-aside copy may be the last one of its
            // file.
            if (TemporaryNames::kindOf(cName) == TemporaryNames::Kind::Aside) {
                settleAside(oInventory, cFolder, cName, oEntry, aBack);
                continue;
            }
            std::string cWhat = " the temporary " + cPath + " of an earlier run";
            Outcome oOutcome = _Changes.removeFile(_Site, cPath, cWhat);
            if (!oOutcome.ok()) {
                _Console.line("note: cannot remove" + cWhat + ": " + oOutcome.message());
            }
        }
    }
    for (const auto& [cPath, oEntry] : aBack) {
        oInventory._Listings[RemotePath::folderOf(cPath)].add(RemotePath::leaf(cPath), oEntry);
    }
    return _Broken;
}

// A mark is not turned back into a name: each candidate's mark is worked out and compared, and the
// first match in sorted order is returned. cFolder must be a listed folder, since at() throws
// otherwise.
std::string LeftoverCleanup::finalNameOf(const Inventory& oInventory, const std::string& cFolder,
                                         const std::string& cMark) const {
    // The copy sits beside its final name: a name of that folder on the
    // server, in the source or in the state file.
    std::set<std::string> aNames;
    for (const auto& [cName, oEntry] : oInventory._Listings.at(cFolder).entries()) {
        aNames.emplace(cName);
    }
    for (const SourceFile& oFile : _Files) {
        if (RemotePath::folderOf(oFile._Path) == cFolder) {
            aNames.insert(RemotePath::leaf(oFile._Path));
        }
    }
    for (const auto& [cPath, oEntry] : _State.files()) {
        if (RemotePath::folderOf(cPath) == cFolder) {
            aNames.insert(RemotePath::leaf(cPath));
        }
    }
    for (const std::string& cName : aNames) {
        if (TemporaryNames::markOf(cName) == cMark) {
            return cName;
        }
    }
    return std::string();
}

// With "a.css" as the final name: listed as a file, the copy is deleted; absent from a complete
// listing, the copy is renamed to "a.css"; listed as a folder, or absent from an incomplete
// listing, the copy stays.
void LeftoverCleanup::settleAside(const Inventory& oInventory, const std::string& cFolder,
                                  const std::string& cName, const SiteEntry& oEntry,
                                  Back& aBack) {
    auto fnPath = [&](const std::string& cLeaf) {
        return cFolder.empty() ? cLeaf : cFolder + "/" + cLeaf;
    };
    std::string cPath = fnPath(cName);
    std::string cMark;
    TemporaryNames::kindOf(cName, nullptr, &cMark);
    std::string cFinal = cMark.empty() ? std::string() : finalNameOf(oInventory, cFolder, cMark);
    const SiteListing& oListing = oInventory._Listings.at(cFolder);
    const SiteEntry* pFinal = cFinal.empty() ? nullptr : oListing.find(cFinal);
    bool bWhole = pFinal != nullptr && pFinal->_Kind == SiteEntry::Kind::File;
    // Only a complete listing proves that the name is absent; without that test the rename could
    // meet a file the listing left out.
    bool bMissing = !cFinal.empty() && pFinal == nullptr && oListing.complete();
    if (!bWhole && !bMissing) {
        // The only copy of an old file, and no name known to be its own.
        _Console.line("note: " + cPath +
                      " holds an old file that an earlier run moved aside: left in place");
        return;
    }
    std::string cFinalPath = fnPath(cFinal);
    // Its final name only ever held a whole file: the copy is no longer needed.
    Outcome oOutcome =
        bWhole ? _Changes.removeFile(_Site, cPath,
                                     " the old copy " + cPath + " of " + cFinalPath +
                                         " that an earlier run moved aside")
               : _Changes.rename(_Site, cPath, cFinalPath,
                                 " the old copy " + cPath + " back to " + cFinalPath +
                                     ", which an earlier run left without a file");
    if (oOutcome.ok()) {
        // With -whatif the plan sees the server as it is.
        if (!bWhole && _Changes.writes()) {
            // The rename leaves the content as it was, so the copy's own entry serves for the
            // final name.
            aBack.emplace_back(cFinalPath, oEntry);
        }
    } else if (oOutcome.failure() == Failure::Rejected) {
        _Console.line("note: cannot settle the old copy " + cPath + " of " + cFinalPath + ": " +
                      oOutcome.message());
    } else if (_Broken.ok()) {
        // Keeps the first such failure; run() tests it before it starts the next folder.
        _Broken = oOutcome;
    }
}

}  // namespace ftpdeploy
