#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local/SkipRule.h"
#include "plan/SiteListing.h"
#include "plan/StateFile.h"

namespace ftpdeploy {

// What becomes of one file or folder that left the source.
struct Removal {
    enum class Action {
        Remove,  // as this tool left it: removed
        Keep,    // the server does not say enough: left, its entry kept, with _Reason
        Disown,  // changed on the server: left, no longer this tool's, with _Reason
        Forget,  // gone from the server already: only its entry goes
    };
    std::string _Path;
    Action _Action = Action::Keep;
    std::string _Reason;
};

// Which files and folders that left the source a run removes. Only what the
// state file lists is ever touched: a file this tool did not publish is
// never removed, nor one changed on the server since, nor anything inside
// the skip folder, nor any path that could lead out of the destination.
class RemovalPlan {
public:
    // aSource: the source's paths, in any order.
    RemovalPlan(const StateFile& oState, std::vector<std::string_view> aSource,
                const SkipRule& oSkip);

    // Files of the state file no longer in the source, by path.
    const std::vector<std::string>& files() const { return _Files; }
    // Folders it created that are no longer in the source, deepest first,
    // so that each is empty once the ones below it went.
    const std::vector<std::string>& folders() const { return _Folders; }

    // A file of files() as the server holds it now.
    static Removal decide(const std::string& cPath, const StateEntry& oEntry,
                          const ServerFile& oServer);

private:
    // aSource sorted.
    bool leftAlone(const std::string& cPath, const std::vector<std::string_view>& aSource,
                   const SkipRule& oSkip) const;

    std::vector<std::string> _Files;
    std::vector<std::string> _Folders;
};

}  // namespace ftpdeploy
