/*
 * Plays a server in memory: a set of folders and a map of files, with paths relative to the
 * destination, which is the empty path. Operations first go through call(), which records them and
 * may break or refuse them as scripted; only then do they check and change the folders and files.
 * A refused or broken operation therefore shows in _Calls but leaves the tree as it was. Tests set
 * up the tree and the faults first, run the code, and then read _Calls.
 */
#include "FakeSite.h"

#include <fstream>
#include <iterator>

#include "base/RemotePath.h"

namespace ftpdeploy {

namespace {

// The destination itself shows as "." in the calls.
std::string named(const std::string& cPath) {
    return cPath.empty() ? std::string(".") : cPath;
}

Outcome refused(const std::string& cReply) {
    return Outcome(Failure::Rejected, "server: " + cReply);
}

// The path must go on past the slash: "ab/c" is below "ab", while "abc" and "ab" itself are not.
// An empty folder matches no relative path, so callers rule it out first.
bool isBelow(const std::string& cPath, const std::string& cFolder) {
    return cPath.size() > cFolder.size() + 1 && cPath.compare(0, cFolder.size(), cFolder) == 0 &&
           cPath[cFolder.size()] == '/';
}

}  // namespace

// The destination exists from the start, which lets top-level names be placed.
FakeSite::FakeSite() : _Folders{""} {}

// cCall must be the exact text that call() records. Scripting the same call again replaces the
// earlier fault.
void FakeSite::fail(const std::string& cCall, const Outcome& oOutcome, bool bAlways) {
    _Faults[cCall] = Fault{oOutcome, bAlways};
}

Outcome FakeSite::logIn() {
    Outcome oOutcome = call("login");
    if (oOutcome.ok()) {
        _Connected = true;
    }
    return oOutcome;
}

// The next nCalls calls still get through, and from then on each one breaks until renew(). With 0
// the very next call breaks.
void FakeSite::breakAfter(std::size_t nCalls) {
    _CallsLeft = nCalls;
}

// The content stays empty whatever nSize says, so read() returns nothing for such a file; text()
// is for files that are read.
void FakeSite::file(const std::string& cPath, std::uint64_t nSize, std::int64_t nTime) {
    _Files[cPath] = File{nSize, nTime, std::string()};
}

void FakeSite::text(const std::string& cPath, const std::string& cContent, std::int64_t nTime) {
    _Files[cPath] = File{cContent.size(), nTime, cContent};
}

void FakeSite::folder(const std::string& cPath) {
    // Climbs towards the destination and stops at the first folder already there, so the parents
    // are added too.
    for (std::string cFolder = cPath; !isFolder(cFolder); cFolder = RemotePath::folderOf(cFolder)) {
        _Folders.insert(cFolder);
    }
}

// The order matters: the call is recorded even if it fails, and the hook runs before the operation
// looks at the tree, so a test can slip in another client's change.
Outcome FakeSite::call(const std::string& cCall) {
    _Calls.push_back(cCall);
    if (_OnCall) {
        _OnCall(cCall);
    }
    // Checked ahead of the faults, so a call on a broken connection doesn't use up a one-time
    // fault.
    if (_CallsLeft == 0) {
        return Outcome(Failure::Broken, "the connection broke");
    }
    // The largest value means no limit and must not be counted down, or the limit would become a
    // real one.
    if (_CallsLeft != std::numeric_limits<std::size_t>::max()) {
        --_CallsLeft;
    }
    auto oFault = _Faults.find(cCall);
    if (oFault == _Faults.end()) {
        return Outcome();
    }
    // Copied first, because erasing a one-time fault destroys the entry it sits in.
    Outcome oOutcome = oFault->second._Outcome;
    if (!oFault->second._Always) {
        _Faults.erase(oFault);
    }
    return oOutcome;
}

// An existing file is no obstacle here, so put, write and rename replace it. makeNewFolder has to
// rule files out itself.
Outcome FakeSite::placeable(const std::string& cPath) const {
    if (cPath.empty() || !isFolder(RemotePath::folderOf(cPath))) {
        return refused("550 No such folder");
    }
    if (isFolder(cPath)) {
        return refused("550 Is a folder");
    }
    return Outcome();
}

bool FakeSite::hasChildren(const std::string& cFolder) const {
    auto fnInside = [&](const std::string& cPath) {
        // The empty path is left out so that the destination doesn't count as its own child.
        return !cPath.empty() && RemotePath::folderOf(cPath) == cFolder;
    };
    for (const auto& [cPath, oFile] : _Files) {
        if (fnInside(cPath)) {
            return true;
        }
    }
    for (const std::string& cPath : _Folders) {
        if (fnInside(cPath)) {
            return true;
        }
    }
    return false;
}

Outcome FakeSite::list(const std::string& cFolder, SiteListing& oListing) {
    // Cleared before the call, so a failed listing leaves no entries from an earlier one.
    oListing = SiteListing();
    if (Outcome oOutcome = call("list " + named(cFolder)); !oOutcome.ok()) {
        return oOutcome;
    }
    if (!isFolder(cFolder)) {
        return refused("550 No such folder");
    }
    auto fnAdd = [&](const std::string& cPath, SiteEntry oEntry) {
        if (cPath.empty() || RemotePath::folderOf(cPath) != cFolder) {
            return;
        }
        // An undecided name is still listed, but with a blank entry in place of its kind, size and
        // time.
        oListing.add(RemotePath::leaf(cPath), _Undecided.count(cPath) > 0 ? SiteEntry() : oEntry);
    };
    for (const auto& [cPath, oFile] : _Files) {
        // Times are cut to the precision the listing shows. Where none remains, the entry's
        // precision is None as well, so the two agree.
        std::optional<std::int64_t> oTime = SiteListing::truncate(oFile._Time, _Precision);
        fnAdd(cPath, SiteEntry{SiteEntry::Kind::File, oFile._Size, oTime,
                               oTime ? _Precision : TimePrecision::None});
    }
    for (const std::string& cPath : _Folders) {
        fnAdd(cPath, SiteEntry{SiteEntry::Kind::Folder, std::nullopt, std::nullopt,
                               TimePrecision::None});
    }
    if (_Incomplete.count(cFolder) > 0) {
        oListing.addUnreadable();
    }
    return Outcome();
}

Outcome FakeSite::inspect(const std::string& cPath, ServerFile& oFile) {
    oFile = ServerFile();
    if (Outcome oOutcome = call("inspect " + named(cPath)); !oOutcome.ok()) {
        return oOutcome;
    }
    auto oFound = _Files.find(cPath);
    // Only files are looked up, so a folder of this name is reported as Missing too.
    if (oFound == _Files.end()) {
        oFile._Kind = ServerFile::Kind::Missing;
        return Outcome();
    }
    oFile = ServerFile{ServerFile::Kind::File, oFound->second._Size, oFound->second._Time};
    return Outcome();
}

Outcome FakeSite::makeFolder(const std::string& cFolder, bool bParents, bool& bMade) {
    bMade = false;
    if (Outcome oOutcome = call("mkdir " + named(cFolder)); !oOutcome.ok()) {
        return oOutcome;
    }
    // The folders to make, the deepest first.
    std::vector<std::string> aMissing;
    // With only the destination there, "a/b" collects "a/b" and "a": two entries, refused without
    // bParents and both made with it.
    for (std::string cPath = cFolder; !isFolder(cPath); cPath = RemotePath::folderOf(cPath)) {
        if (isFile(cPath)) {
            return refused("550 Not a folder");
        }
        aMissing.push_back(cPath);
        // The destination has no parent here, so the climb must end even when it is missing
        // itself.
        if (cPath.empty()) {
            break;
        }
    }
    // An existing folder is a success with bMade false, unlike in makeNewFolder.
    if (aMissing.empty()) {
        return Outcome();
    }
    if (aMissing.size() > 1 && !bParents) {
        return refused("550 No such folder");
    }
    _Folders.insert(aMissing.begin(), aMissing.end());
    bMade = true;
    return Outcome();
}

Outcome FakeSite::makeNewFolder(const std::string& cFolder) {
    if (Outcome oOutcome = call("mkdir! " + named(cFolder)); !oOutcome.ok()) {
        return oOutcome;
    }
    // Refusing an existing name is what lets a caller use the folder as a lock: of two tries, only
    // one can succeed.
    if (isFolder(cFolder) || isFile(cFolder)) {
        return refused("550 File exists");
    }
    // The destination itself, as makeFolder makes it without its parents.
    if (Outcome oOutcome = cFolder.empty() ? Outcome() : placeable(cFolder); !oOutcome.ok()) {
        return oOutcome;
    }
    _Folders.insert(cFolder);
    return Outcome();
}

Outcome FakeSite::hasFolder(const std::string& cFolder, bool& bThere) {
    bThere = false;
    if (Outcome oOutcome = call("hasfolder " + named(cFolder)); !oOutcome.ok()) {
        return oOutcome;
    }
    bThere = isFolder(cFolder);
    return Outcome();
}

Outcome FakeSite::put(const SiteUpload& oUpload, SiteFile& oPut) {
    oPut = SiteFile();
    if (Outcome oOutcome = call("put " + named(oUpload._Path)); !oOutcome.ok()) {
        return oOutcome;
    }
    std::string cContent = oUpload._Text;
    // A local file takes precedence over _Text. If it can't be opened, the failure is Local and
    // nothing is stored, though the call has been recorded.
    if (!oUpload._Local.empty()) {
        std::ifstream oLocal(oUpload._Local, std::ios::binary);
        if (!oLocal) {
            return Outcome(Failure::Local, "cannot read " + oUpload._Local.string());
        }
        cContent.assign(std::istreambuf_iterator<char>(oLocal), std::istreambuf_iterator<char>());
    }
    if (Outcome oOutcome = placeable(oUpload._Path); !oOutcome.ok()) {
        return oOutcome;
    }
    if (oUpload._Progress) {
        // Reported once, with the full size, and before the file is stored.
        oUpload._Progress(cContent.size(), 0.0);
    }
    // A time of 0 means the upload has none, so the server's own clock applies, as it does where
    // the server can't set times.
    std::int64_t nTime = _SetsTimes && oUpload._Time != 0 ? oUpload._Time : _ServerTime;
    _Files[oUpload._Path] = File{cContent.size(), nTime, cContent};
    oPut._Size = cContent.size();
    if (oUpload._FewInFolder) {
        _FewInFolder.insert(oUpload._Path);
    }
    // The time is known either from the put itself or from listing the folder afterwards;
    // _AsListed marks the second, and the first wins when both apply.
    if (_PutTellsTime || (_ListsOne && oUpload._FewInFolder)) {
        oPut._Time = nTime;
        oPut._AsListed = !_PutTellsTime;
    }
    return Outcome();
}

Outcome FakeSite::write(const std::string& cPath, const std::string& cText) {
    if (Outcome oOutcome = call("write " + named(cPath)); !oOutcome.ok()) {
        return oOutcome;
    }
    if (Outcome oOutcome = placeable(cPath); !oOutcome.ok()) {
        return oOutcome;
    }
    text(cPath, cText, _ServerTime);
    return Outcome();
}

Outcome FakeSite::read(const std::string& cPath, std::string& cText) {
    cText.clear();
    _Overflowed = false;
    if (Outcome oOutcome = call("read " + named(cPath)); !oOutcome.ok()) {
        return oOutcome;
    }
    auto oFound = _Files.find(cPath);
    if (oFound == _Files.end()) {
        return refused("550 No such file");
    }
    // With a limit of 10, a text of 10 bytes is whole, while one of 11 gives its first 10 and sets
    // _Overflowed.
    cText = oFound->second._Content.substr(0, _ReadLimit);
    _Overflowed = oFound->second._Content.size() > _ReadLimit;
    return Outcome();
}

Outcome FakeSite::rename(const std::string& cFrom, const std::string& cTo) {
    if (Outcome oOutcome = call("rename " + named(cFrom) + " " + named(cTo)); !oOutcome.ok()) {
        return oOutcome;
    }
    if (isFile(cFrom)) {
        if (Outcome oOutcome = placeable(cTo); !oOutcome.ok()) {
            return oOutcome;
        }
        // The copy is taken before the erase, so renaming a file onto itself keeps it.
        File oFile = _Files[cFrom];
        _Files.erase(cFrom);
        _Files[cTo] = oFile;
        return Outcome();
    }
    if (!isFolder(cFrom) || cFrom.empty()) {
        return refused("550 No such file");
    }
    // A folder can't replace a file, nor move into itself, as "a" to "a/b" would; placeable()
    // below refuses a target that is already a folder.
    if (isFile(cTo) || cTo == cFrom || isBelow(cTo, cFrom)) {
        return refused("550 Cannot rename");
    }
    if (Outcome oOutcome = placeable(cTo); !oOutcome.ok()) {
        return oOutcome;
    }
    // Swaps the leading part only: renaming "a" to "b" turns "a/x" into "b" plus "/x".
    auto fnMoved = [&](const std::string& cPath) { return cTo + cPath.substr(cFrom.size()); };
    // Built as a new set, since the paths are the keys and can't be changed in place.
    std::set<std::string> aFolders;
    for (const std::string& cPath : _Folders) {
        aFolders.insert(cPath == cFrom || isBelow(cPath, cFrom) ? fnMoved(cPath) : cPath);
    }
    _Folders = aFolders;
    std::map<std::string, File> aFiles;
    for (const auto& [cPath, oFile] : _Files) {
        aFiles[isBelow(cPath, cFrom) ? fnMoved(cPath) : cPath] = oFile;
    }
    _Files = aFiles;
    return Outcome();
}

Outcome FakeSite::removeFile(const std::string& cPath) {
    if (Outcome oOutcome = call("remove " + named(cPath)); !oOutcome.ok()) {
        return oOutcome;
    }
    // Nothing is erased for a missing name or for a folder, and both get the same reply.
    if (_Files.erase(cPath) == 0) {
        return refused("550 No such file");
    }
    return Outcome();
}

Outcome FakeSite::removeFolder(const std::string& cPath) {
    if (Outcome oOutcome = call("rmdir " + named(cPath)); !oOutcome.ok()) {
        return oOutcome;
    }
    if (!isFolder(cPath)) {
        return refused("550 No such folder");
    }
    // Only an empty folder can go, so callers must remove the contents first.
    if (hasChildren(cPath)) {
        return refused("550 Folder not empty");
    }
    _Folders.erase(cPath);
    return Outcome();
}

void FakeSite::renew() {
    // Recorded directly and not through call(), which would fail on the very break this is meant
    // to end. Scripted faults stay in force.
    _Calls.push_back("renew");
    // A fresh connection: what breakAfter() broke works again.
    _CallsLeft = std::numeric_limits<std::size_t>::max();
}

}  // namespace ftpdeploy
