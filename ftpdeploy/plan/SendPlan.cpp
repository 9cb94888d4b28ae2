/*
 * Decides for each source folder whether it must be made and for each file whether to send, keep
 * or check it. make() takes the folders first, as a new folder settles all files in it, then
 * weighs each file against the folder's listing and the state file. decide() gives the answer for
 * one file from facts about it alone. Both share sentBefore() and compare(), in that order, since
 * compare() relies on what sentBefore() has ruled out. listingZone() reads the same data to find a
 * common time offset in the listings.
 */
#include "plan/SendPlan.h"

#include "base/RemotePath.h"
#include "plan/ListingZone.h"

namespace ftpdeploy {

namespace {

using Action = FileStep::Action;

FileStep step(std::size_t nFile, Action nAction, std::string_view cReason, bool bExists) {
    FileStep oStep;
    // A position in the caller's list of files, so a plan fits just the list it was made from, in
    // the same order.
    oStep._File = nFile;
    oStep._Action = nAction;
    oStep._Reason = cReason;
    oStep._Exists = bExists;
    return oStep;
}

bool sentAsItIs(const SourceFile& oFile, const StateEntry* oEntry) {
    // Any other time counts as a change, an older one too: a file put back from a backup is sent
    // again.
    return oEntry != nullptr && oEntry->_Size == oFile._Size && oEntry->_LocalTime == oFile._Time;
}

// Where the server does not keep given times, only the state file can say
// that this tool sent the source as it is now; nothing the server lists can.
const char* sentBefore(const SourceFile& oFile, const StateEntry* oEntry, bool bSetsTimes) {
    // Null means no reason to send was found. Where the server keeps given times, its listing can
    // be held against the source itself, so no entry is needed.
    if (bSetsTimes) {
        return nullptr;
    }
    if (oEntry == nullptr) {
        return "not sent by this tool before";
    }
    return sentAsItIs(oFile, oEntry) ? nullptr : "changed since the last run";
}

// A plain file the server gives a size and a time for, the time exact to
// nPrecision, against what it should be if the source is unchanged.
// oEntry is the state file's entry of the file, if any.
FileStep compare(std::size_t nFile, const SourceFile& oFile, const StateFile& oState,
                 const StateEntry* oEntry, bool bSetsTimes, std::uint64_t nSize, std::int64_t nTime,
                 TimePrecision nPrecision) {
    // oEntry may be null here if bSetsTimes is set. Otherwise the callers' sentBefore() has
    // already turned a missing entry into a Send, so the entry can be read.
    std::uint64_t nExpectedSize =
        bSetsTimes ? oFile._Size : oEntry->_ServerSize.value_or(oEntry->_Size);
    if (nSize != nExpectedSize) {
        return step(nFile, Action::Send, "size differs on the server", true);
    }
    std::optional<std::int64_t> nExpected = bSetsTimes ? oFile._Time : oEntry->_ServerTime;
    if (!nExpected) {
        return step(nFile, Action::Send, "its time on the server was not recorded", true);
    }
    // The expected time is cut to the listing's precision before the two are compared: 3725
    // against a listing in minutes becomes 3720. With no value to compare, the file is left to a
    // check.
    std::optional<std::int64_t> nListed = SiteListing::truncate(*nExpected, nPrecision);
    if (!nListed) {
        return step(nFile, Action::Check, "listing cannot tell", true);
    }
    bool bEqual = SiteListing::truncate(nTime, nPrecision) == nListed;
    // Exact times settle it either way; just the coarser ones go on to the rules below.
    if (nPrecision == TimePrecision::Seconds) {
        return bEqual ? step(nFile, Action::Keep, "unchanged", true)
                      : step(nFile, Action::Send, "time differs on the server", true);
    }
    // A coarse time may be the server's local time: it never proves a change,
    // and proves none is there only for a source this tool sent as it is.
    if (!bEqual) {
        return step(nFile, Action::Check, "listed time differs", true);
    }
    // A record of another destination keeps a file only on an exact match.
    if (!bSetsTimes && oState.otherDestination()) {
        return step(nFile, Action::Check, "listed time too coarse for a state file of another destination", true);
    }
    // A file sent at 12:00:10 and edited at 12:00:40 to the same size still lists as 12:00. So an
    // equal coarse time keeps a file only if the state file has the source's present size and
    // time.
    return sentAsItIs(oFile, oEntry) ? step(nFile, Action::Keep, "unchanged", true)
                                     : step(nFile, Action::Check, "listed time too coarse", true);
}

// The source's files in the order of their paths, those of a folder together:
// a folder's listing is looked up once for its files, and the state file is
// read along with them.
class FileLookup {
public:
    FileLookup(const Inventory& oInventory, const StateFile& oState) : _Inventory(oInventory), _State(oState) {}

    // True where the file is in another folder than the last one looked up.
    bool next(std::string_view cPath) {
        // "css/site.css" splits into "css" and "site.css"; "index.html" has the empty folder,
        // which stands for the destination itself.
        std::size_t nSlash = cPath.rfind('/');
        std::string_view cFolder = nSlash == std::string_view::npos ? std::string_view() : cPath.substr(0, nSlash);
        _Leaf = nSlash == std::string_view::npos ? cPath : cPath.substr(nSlash + 1);
        _Path = cPath;
        // _Folder starts out empty, just like the folder of a file at the top. Without _Started,
        // such a first file would seem already looked up and get no listing.
        if (_Started && cFolder == _Folder) {
            return false;
        }
        _Started = true;
        _Folder = cFolder;
        _Listing = _Inventory.listing(std::string(cFolder));
        return true;
    }
    std::string_view folder() const { return _Folder; }
    const SiteListing* listing() const { return _Listing; }
    const SiteEntry* listed() const { return _Listing == nullptr ? nullptr : _Listing->find(_Leaf); }
    // _NextSent is kept from call to call, so one lookup object serves one pass through the paths
    // in their order.
    const StateEntry* sent() { return _State.find(_Path, _NextSent); }

private:
    // Held by reference: both must outlive the lookup, as must the listings and entries it hands
    // out pointers to.
    const Inventory& _Inventory;
    const StateFile& _State;
    bool _Started = false;
    // These views point into the path given to next(), so that string must stay in place until the
    // next call. In "a/b", "a/c/d", "a/e" the folder changes each time, and "a" is looked up
    // twice.
    std::string_view _Folder;
    std::string_view _Leaf;
    std::string_view _Path;
    const SiteListing* _Listing = nullptr;
    std::size_t _NextSent = 0;
};

}  // namespace

// Null for a folder that was not listed, which differs from a listing without entries. The pointer
// leads into _Listings.
const SiteListing* Inventory::listing(const std::string& cFolder) const {
    auto oFound = _Listings.find(cFolder);
    return oFound == _Listings.end() ? nullptr : &oFound->second;
}

ServerFile Inventory::file(const std::string& cPath) const {
    ServerFile oFile;
    const SiteListing* oListing = listing(RemotePath::folderOf(cPath));
    if (oListing == nullptr) {
        return oFile;
    }
    const SiteEntry* oEntry = oListing->find(RemotePath::leaf(cPath));
    if (oEntry == nullptr) {
        // A name absent from a complete listing is missing. From an incomplete one nothing
        // follows, and the kind stays as ServerFile sets it.
        if (oListing->complete()) {
            oFile._Kind = ServerFile::Kind::Missing;
        }
        return oFile;
    }
    switch (oEntry->_Kind) {
    case SiteEntry::Kind::File:
        oFile._Kind = ServerFile::Kind::File;
        oFile._Size = oEntry->_Size;
        // A ServerFile's time is exact: a coarser one would read as a change.
        if (oEntry->_Precision == TimePrecision::Seconds) {
            oFile._Time = oEntry->_Time;
        }
        break;
    case SiteEntry::Kind::Folder:
        oFile._Kind = ServerFile::Kind::Folder;
        break;
    case SiteEntry::Kind::Other:
    case SiteEntry::Kind::Undecided:
        break;
    }
    return oFile;
}

// Looks for one difference shared by every file that can be compared, and returns it in seconds,
// or 0 if there is none. Differences of 3600 and 3600 give 3600; 3600 and 7200 give 0, and so do
// two files that differ by nothing.
std::int64_t SendPlan::listingZone(const std::vector<SourceFile>& aFiles,
                                   const Inventory& oInventory, const StateFile& oState,
                                   bool bSetsTimes) {
    std::optional<std::int64_t> nZone;
    std::size_t nSeen = 0;
    FileLookup oLookup(oInventory, oState);
    for (const SourceFile& oFile : aFiles) {
        oLookup.next(oFile._Path);
        const StateEntry* oEntry = oLookup.sent();
        // Leaves out files whose listed time says nothing about a zone because they changed or
        // were not sent before. It also makes sure that oEntry can be read below when bSetsTimes
        // is false.
        if (sentBefore(oFile, oEntry, bSetsTimes) != nullptr) {
            continue;
        }
        const SiteEntry* oListed = oLookup.listed();
        if (oListed == nullptr || oListed->_Kind != SiteEntry::Kind::File || !oListed->_Size ||
            !oListed->_Time || oListed->_Precision != TimePrecision::Minutes) {
            continue;
        }
        std::uint64_t nSize = bSetsTimes ? oFile._Size : oEntry->_ServerSize.value_or(oEntry->_Size);
        std::optional<std::int64_t> nExpected = bSetsTimes ? oFile._Time : oEntry->_ServerTime;
        // Another size means other content, whose time would show a false offset.
        if (*oListed->_Size != nSize || !nExpected) {
            continue;
        }
        std::int64_t nDifference = ListingZone::difference(*oListed->_Time, *nExpected);
        // A zone shifts all times alike, so a single file that disagrees ends the search.
        if (nZone && *nZone != nDifference) {
            return 0;
        }
        nZone = nDifference;
        ++nSeen;
    }
    // One file may be off by a whole hour by chance; at least two must agree.
    if (!nZone || nSeen < 2) {
        return 0;
    }
    return ListingZone::of(*nZone).value_or(0);
}

SendPlan SendPlan::make(const std::vector<std::string>& aFolders,
                        const std::vector<SourceFile>& aFiles, const Inventory& oInventory,
                        const StateFile& oState, bool bSetsTimes) {
    SendPlan oPlan;
    oPlan._Folders.reserve(aFolders.size());
    oPlan._Files.reserve(aFiles.size());
    // What was decided for each folder so far, by path. A folder looks up its parent here, so
    // aFolders must list parents before their children, as a sorted list does.
    std::map<std::string, FolderStep::Action> aActions;
    for (const std::string& cPath : aFolders) {
        FolderStep oStep;
        oStep._Path = cPath;
        std::string cParent = RemotePath::folderOf(cPath);
        auto oParent = aActions.find(cParent);
        const SiteListing* oListing = oInventory.listing(cParent);
        const SiteEntry* oEntry =
            oListing == nullptr ? nullptr : oListing->find(RemotePath::leaf(cPath));
        // Comes before the listing is asked: below a new folder there is nothing to list. If "a"
        // is new, "a/b" and then "a/b/c" become Create in turn.
        if (oParent != aActions.end() && oParent->second == FolderStep::Action::Create) {
            oStep._Action = FolderStep::Action::Create;
            oStep._Reason = "its parent folder is new";
        } else if (oListing == nullptr) {
            oStep._Reason = "its parent folder was not listed";
        } else if (oEntry != nullptr && oEntry->_Kind == SiteEntry::Kind::Folder) {
            oStep._Action = FolderStep::Action::Keep;
            oStep._Reason = "already on the server";
        } else if (oEntry == nullptr && oListing->complete()) {
            oStep._Action = FolderStep::Action::Create;
            oStep._Reason = "new folder";
        } else if (oEntry != nullptr) {
            oStep._Reason = "something else has its name on the server";
        } else {
            oStep._Reason = "listing cannot tell";
        }
        aActions[cPath] = oStep._Action;
        oPlan._Folders.push_back(oStep);
    }

    FileLookup oLookup(oInventory, oState);
    FolderStep::Action nFolder = FolderStep::Action::Keep;
    for (std::size_t nFile = 0; nFile < aFiles.size(); ++nFile) {
        const SourceFile& oFile = aFiles[nFile];
        if (oLookup.next(oFile._Path)) {
            auto oFolder = aActions.find(std::string(oLookup.folder()));
            // A folder without a step, such as the destination itself for files at the top, counts
            // as being there.
            nFolder = oFolder == aActions.end() ? FolderStep::Action::Keep : oFolder->second;
        }
        if (nFolder == FolderStep::Action::Create) {
            oPlan._Files.push_back(step(nFile, Action::Send, "its folder is new", false));
            continue;
        }
        // A folder only ensured has a listing once it was made or found and
        // listed: that listing decides as well as any.
        const SiteListing* oListing = oLookup.listing();
        const SiteEntry* oEntry = oLookup.listed();
        // True for a plain file alone; a folder or other entry of that name does not count as an
        // existing file.
        bool bExists = oEntry != nullptr && oEntry->_Kind == SiteEntry::Kind::File;
        const StateEntry* oSent = oLookup.sent();
        // The order of these branches matters. A file surely absent is sent whatever the state
        // file says, and a changed one is sent even if its folder was not listed, which saves a
        // check that could not alter the outcome.
        if (oListing != nullptr && oEntry == nullptr && oListing->complete()) {
            oPlan._Files.push_back(step(nFile, Action::Send, "not on the server", false));
        } else if (const char* cChanged = sentBefore(oFile, oSent, bSetsTimes)) {
            oPlan._Files.push_back(step(nFile, Action::Send, cChanged, bExists));
        } else if (oListing == nullptr) {
            oPlan._Files.push_back(step(nFile, Action::Check,
                                        nFolder == FolderStep::Action::Ensure
                                            ? "its folder may be missing"
                                            : "its folder was not listed",
                                        false));
        } else if (oEntry == nullptr || oEntry->_Kind == SiteEntry::Kind::Undecided ||
                   (bExists && (!oEntry->_Size || !oEntry->_Time))) {
            oPlan._Files.push_back(step(nFile, Action::Check, "listing cannot tell", bExists));
        } else if (!bExists) {
            // The upload fails with the server's own reason; nothing is removed for it.
            oPlan._Files.push_back(
                step(nFile, Action::Send, "something else has its name on the server", false));
        } else {
            // The branches above leave just a plain file with a listed size and time that
            // sentBefore() found no reason to send, so both values can be read.
            oPlan._Files.push_back(compare(nFile, oFile, oState, oSent, bSetsTimes, *oEntry->_Size,
                                           *oEntry->_Time, oEntry->_Precision));
        }
    }
    return oPlan;
}

// Where make() would answer doubt with Check, this answers it with Send: a needless upload costs
// less than an outdated file left on the server.
FileStep SendPlan::decide(std::size_t nFile, const SourceFile& oFile, const ServerFile& oServer,
                          const StateFile& oState, bool bSetsTimes) {
    switch (oServer._Kind) {
    case ServerFile::Kind::Missing:
        return step(nFile, Action::Send, "not on the server", false);
    case ServerFile::Kind::Folder:
        return step(nFile, Action::Send, "something else has its name on the server", false);
    case ServerFile::Kind::Unknown:
        return step(nFile, Action::Send, "the server cannot tell", false);
    case ServerFile::Kind::File:
        break;
    }
    // A lookup by path without a kept position, so files may be decided in any order.
    const StateEntry* oSent = oState.find(oFile._Path);
    if (const char* cChanged = sentBefore(oFile, oSent, bSetsTimes)) {
        return step(nFile, Action::Send, cChanged, true);
    }
    if (!oServer._Size || !oServer._Time) {
        return step(nFile, Action::Send, "the server cannot tell", true);
    }
    // A ServerFile's time is exact, so compare() settles on it and does not reach its rules for
    // coarse times.
    return compare(nFile, oFile, oState, oSent, bSetsTimes, *oServer._Size, *oServer._Time,
                   TimePrecision::Seconds);
}

}  // namespace ftpdeploy
