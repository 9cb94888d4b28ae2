#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/Console.h"
#include "local/SourceFile.h"
#include "names/TemporaryNames.h"
#include "plan/SendPlan.h"
#include "plan/StateFile.h"
#include "remote/RemoteSite.h"
#include "run/SiteChanges.h"

namespace ftpdeploy {

// What earlier runs left in the listed folders of the destination, settled
// before the plan is made: temporaries removed; an old copy moved aside
// removed beside a whole final name, renamed back where that is missing,
// left where it is not known. A name the last state file lists is a file
// published under it, never a temporary. Only for a run that holds the lock.
class LeftoverCleanup {
public:
    LeftoverCleanup(RemoteSite& oSite, Console& oConsole, SiteChanges& oChanges,
                    const TemporaryNames& oNames, const StateFile& oState,
                    const std::vector<SourceFile>& aFiles);

    // Old copies renamed back join oInventory under their final names, as
    // the plan must see them. Not ok when a connection broke.
    Outcome run(Inventory& oInventory);

private:
    using Back = std::vector<std::pair<std::string, SiteEntry>>;
    void settleAside(const Inventory& oInventory, const std::string& cFolder,
                     const std::string& cName, const SiteEntry& oEntry, Back& aBack);
    // The name in cFolder an aside name's mark stands for; empty if none.
    std::string finalNameOf(const Inventory& oInventory, const std::string& cFolder,
                            const std::string& cMark) const;

    RemoteSite& _Site;
    Console& _Console;
    SiteChanges& _Changes;
    const TemporaryNames& _Names;
    const StateFile& _State;
    const std::vector<SourceFile>& _Files;
    Outcome _Broken;
};

}  // namespace ftpdeploy
