#include "run/InventoryReader.h"

#include "base/RemotePath.h"
#include "platform/StopSignal.h"

namespace ftpdeploy {

Outcome InventoryReader::add(RemoteSite& oSite, const std::string& cFolder,
                             Inventory& oInventory) {
    SiteListing oListing;
    Outcome oOutcome = oSite.list(cFolder, oListing);
    if (oOutcome.ok()) {
        oInventory._Listings[cFolder] = std::move(oListing);
    }
    return oOutcome.failure() == Failure::Rejected ? Outcome() : oOutcome;
}

Outcome InventoryReader::read(RemoteSite& oSite, const std::vector<std::string>& aFolders,
                              Inventory& oInventory) {
    Outcome oOutcome = add(oSite, "", oInventory);
    // Only folders the listing above them shows: the others are not there, or not known.
    for (const std::string& cFolder : aFolders) {
        if (!oOutcome.ok() || StopSignal::received() != 0) {
            return oOutcome;
        }
        const SiteListing* oParent = oInventory.listing(RemotePath::folderOf(cFolder));
        const SiteEntry* oEntry = oParent ? oParent->find(RemotePath::leaf(cFolder)) : nullptr;
        if (oEntry != nullptr && oEntry->_Kind == SiteEntry::Kind::Folder) {
            oOutcome = add(oSite, cFolder, oInventory);
        }
    }
    return oOutcome;
}

}  // namespace ftpdeploy
