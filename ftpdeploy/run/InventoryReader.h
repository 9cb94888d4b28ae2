#pragma once

#include <string>
#include <vector>

#include "plan/SendPlan.h"
#include "remote/RemoteSite.h"

namespace ftpdeploy {

// What the server holds of the destination before anything is sent, read
// one listing at a time: a folder the server will not list is left without
// one (missing, or not known); a broken connection ends the reading.
class InventoryReader {
public:
    // The destination's listing, then that of each of aFolders (the
    // source's, parents first) that the listing above it shows as a folder.
    // Not ok when a connection broke; a stop signal ends it early.
    static Outcome read(RemoteSite& oSite, const std::vector<std::string>& aFolders,
                        Inventory& oInventory);
    // One folder's listing added; not ok only when the connection broke.
    static Outcome add(RemoteSite& oSite, const std::string& cFolder, Inventory& oInventory);
};

}  // namespace ftpdeploy
