#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plan/SendPlan.h"
#include "remote/RemoteSite.h"
#include "run/SitePool.h"

namespace ftpdeploy {

// What the server holds of the destination before anything is sent, read
// level by level, each level's folders over several connections at once: a
// folder the server will not list is left without one (missing, or not
// known); a broken connection ends the reading.
class InventoryReader {
public:
    // Called on a site before each listing it reads (the lock's refresh).
    using Before = std::function<void(RemoteSite&)>;

    // The destination's listing, then that of each of aFolders (the
    // source's, parents first) that the listing above it shows as a folder.
    // A level goes over the sites of oPool that have logged in and one more
    // for every four of its folders; one the server refuses leaves its
    // listings to the others. Not ok when a connection broke; a stop signal
    // ends it early. fnBeside runs once on a site of the pool, once the
    // destination's listing is in oInventory: beside the next level's
    // listings, or after the last where there is one site (unless the
    // reading ended before).
    static Outcome read(SitePool& oPool, const std::vector<std::string>& aFolders,
                        Inventory& oInventory, const Before& fnBefore = {},
                        const Before& fnBeside = {});
    // One folder's listing added; not ok only when the connection broke.
    static Outcome add(RemoteSite& oSite, const std::string& cFolder, Inventory& oInventory);
};

}  // namespace ftpdeploy
