#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "base/Console.h"
#include "plan/RemovalPlan.h"
#include "plan/SendPlan.h"
#include "remote/RemoteSite.h"
#include "run/SiteChanges.h"

namespace ftpdeploy {

// Carries out a removal plan on a site, one line for each removal and each
// file left, and keeps what the next state file must leave out.
class StaleRemoval {
public:
    // The removals go through oChanges (with -whatif only told).
    StaleRemoval(RemoteSite& oSite, Console& oConsole, SiteChanges& oChanges);

    // What the server held before the run: a file it shows is not asked about again.
    void consult(const Inventory& oInventory) { _Inventory = &oInventory; }
    void run(const RemovalPlan& oPlan, const StateFile& oState);

    // Paths whose entries the next state file leaves out.
    const std::set<std::string>& dropped() const { return _Dropped; }
    // Removed, or with -whatif to be.
    std::size_t removed() const { return _Removed; }
    // Removals the server refused; their entries stay.
    std::size_t refused() const { return _Refused; }
    // Not ok when the connection broke: the rest was not tried.
    const Outcome& broken() const { return _Broken; }

private:
    void removeFolder(const std::string& cPath);
    // The end of one removal, its line told by the change; cShown names it
    // in the lines ("PATH" or "folder PATH/"). A broken connection ends the removals.
    void settle(const Outcome& oOutcome, const std::string& cPath, const std::string& cShown);

    RemoteSite& _Site;
    const Inventory* _Inventory = nullptr;
    Console& _Console;
    SiteChanges& _Changes;
    std::set<std::string> _Dropped;
    // Removed (or to be) before the folders that held them.
    std::set<std::string> _Gone;
    std::size_t _Removed = 0;
    std::size_t _Refused = 0;
    Outcome _Broken;
};

}  // namespace ftpdeploy
