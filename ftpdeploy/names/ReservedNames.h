#pragma once

#include <string>

namespace ftpdeploy {

// The names the tool keeps for itself in a destination: its state file, its
// lock folder and the forms of its temporaries (TemporaryNames). A source
// entry of such a name is never published, and no run removes one as stale.
class ReservedNames {
public:
    static const std::string& stateFile();
    static const std::string& lock();
    // Why a name at any depth is the tool's own (the lock's name and what
    // begins with it, the state file, the temporaries' forms); empty for any other name.
    static std::string why(const std::string& cName);
    // The state file, the lock or a temporary of any run: what stale removal leaves alone.
    static bool isOwn(const std::string& cName);
};

}  // namespace ftpdeploy
