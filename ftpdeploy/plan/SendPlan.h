#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "local/SourceFile.h"
#include "plan/RemovalPlan.h"
#include "plan/SiteListing.h"
#include "plan/StateFile.h"

namespace ftpdeploy {

// What the server held of the destination before anything was sent: the
// listing of each folder that could be listed, by its path relative to the
// destination ("" is the destination itself). A folder without a listing
// was not listed: it may be missing, or the server would not list it.
struct Inventory {
    std::map<std::string, SiteListing> _Listings;

    const SiteListing* listing(const std::string& cFolder) const;
    // A file's path as the listings show it: Kind::Unknown where they
    // cannot say (folder not listed, line undecided, listing incomplete).
    ServerFile file(const std::string& cPath) const;
};

// What a run does with a folder of the source.
struct FolderStep {
    enum class Action {
        Keep,    // listed as a folder: nothing to do
        Create,  // surely missing: made
        Ensure,  // not known: made unless it is there
    };
    std::string _Path;
    Action _Action = Action::Ensure;
    std::string _Reason;
};

// What a run does with a file of the source.
struct FileStep {
    enum class Action : std::uint8_t {
        Send,
        Keep,   // the server holds what was sent last time, and the source is that
        Check,  // the listing cannot decide: ask the server about this file alone
    };
    // Index into the source's files.
    std::size_t _File = 0;
    // A text of the plan's own, never freed: one step for each file of a site.
    std::string_view _Reason;
    Action _Action = Action::Check;
    // The server is known to hold a file under this path.
    bool _Exists = false;
};

// Which folders to make and which files to send: a function of the source,
// the inventory, the state file of the last run and whether the server
// keeps the times it is given. No I/O.
//
// Where the server keeps the times it is given, a file is unchanged when
// the server lists it with the source's size and time. Where it does not,
// the state file must say that this tool sent the file as the source has
// it now (size and local time), and the server must list it with the size
// and time it had right after that upload. A listed time is compared at
// its own precision: equal times of a listing coarser than seconds keep a
// file only when the state file vouches for the source, and unequal ones
// leave the file to a check (a server listing its local time is not a
// changed file). Whatever a listing cannot decide is checked, never guessed.
class SendPlan {
public:
    static SendPlan make(const std::vector<std::string>& aFolders,
                         const std::vector<SourceFile>& aFiles, const Inventory& oInventory,
                         const StateFile& oState, bool bSetsTimes);

    // A file of Check (or of a folder that was only ensured), once the
    // server was asked about it alone: Send or Keep.
    static FileStep decide(std::size_t nFile, const SourceFile& oFile, const ServerFile& oServer,
                           const StateFile& oState, bool bSetsTimes);

    // How far ahead of UTC a listing in the server's local time is: the one
    // difference, a whole number of quarter hours within 14 h, that every
    // file listed to the minute with its expected size shows against its
    // expected time, at least two files and no other difference among them.
    // 0 when there is no such difference.
    static std::int64_t listingZone(const std::vector<SourceFile>& aFiles,
                                    const Inventory& oInventory, const StateFile& oState,
                                    bool bSetsTimes);

    // In the order of the source's folders, parents first.
    const std::vector<FolderStep>& folders() const { return _Folders; }
    // One step for each file of the source, in its order.
    const std::vector<FileStep>& files() const { return _Files; }

private:
    std::vector<FolderStep> _Folders;
    std::vector<FileStep> _Files;
};

}  // namespace ftpdeploy
