/*
 * Walks the source folder and sorts its entries into lists: folders and files to publish, skipped
 * folders, and texts and paths of what is left out. scan() checks the root, fixes _Root and
 * _Source, and starts scanFolder(), which calls itself for each subfolder and appends to the same
 * lists. A link to a file passes through insideSource(), which needs _Root to be set by then. The
 * lists are sorted once the walk is over, since a directory gives its entries in no promised
 * order. local() later turns a listed file back into a path to read.
 */
#include "local/SourceTree.h"

#include <algorithm>

#include "base/AsciiText.h"
#include "names/ReservedNames.h"
#include "platform/FileFacts.h"
#include "platform/LocalPath.h"

namespace ftpdeploy {

namespace {

// The bytes of a name as they go to the server: UTF-8 on Windows, as stored elsewhere.
std::string nameOf(const std::filesystem::path& oPath) {
    return LocalPath::text(oPath.filename());
}

}  // namespace

bool SourceTree::isSendable(const std::string& cName) {
    return !AsciiText::hasControlCharacter(cName);
}

bool SourceTree::scan(const std::filesystem::path& oRoot, const SkipRule& oSkip,
                      std::string& cError) {
    // Emptied before the first check, so a scan that returns false leaves no entries of an earlier
    // scan behind.
    _Folders.clear();
    _Files.clear();
    _Skipped.clear();
    _Problems.clear();
    _Notes.clear();
    _Dangling.clear();
    _Reserved.clear();
    std::error_code oError;
    if (!std::filesystem::is_directory(oRoot, oError)) {
        cError = "the source folder " + LocalPath::text(oRoot) + " does not exist or is no folder";
        return false;
    }
    // Opened just to learn whether the root can be read. scanFolder() would merely note a problem
    // for it, and scan() would return true with empty lists, as if the source held nothing.
    std::filesystem::directory_iterator oProbe(oRoot, oError);
    if (oError) {
        cError = "the source folder " + LocalPath::text(oRoot) + " cannot be read: " + oError.message();
        return false;
    }
    // Links are judged against the real folder, whatever links lead to it.
    _Root = std::filesystem::canonical(oRoot, oError);
    if (oError) {
        cError = "the source folder " + LocalPath::text(oRoot) + " cannot be read: " + oError.message();
        return false;
    }
    _Source = oRoot;
    scanFolder(oRoot, "", oSkip);
    // Held for the whole run: no room left over from the growth.
    _Files.shrink_to_fit();
    _Folders.shrink_to_fit();
    // A path sorts before whatever it is a prefix of: "a", "a-b", "a/b". So a parent precedes its
    // children, though a sibling may stand between them.
    std::sort(_Folders.begin(), _Folders.end());
    std::sort(_Files.begin(), _Files.end(),
              [](const SourceFile& oLeft, const SourceFile& oRight) {
                  return oLeft._Path < oRight._Path;
              });
    return true;
}

// cRelative is empty for the root and has no slash at its end otherwise. A folder that cannot be
// read costs one problem text, and the walk goes on with its siblings.
void SourceTree::scanFolder(const std::filesystem::path& oFolder, const std::string& cRelative,
                            const SkipRule& oSkip) {
    std::error_code oError;
    std::filesystem::directory_iterator oEntries(oFolder, oError);
    if (oError) {
        _Problems.push_back("cannot read the local folder " + cRelative + ": " + oError.message());
        return;
    }
    // A failed increment ends the loop with oError set; the test after the loop reports it, and
    // the entries read so far stay listed.
    for (; !oError && oEntries != std::filesystem::directory_iterator(); oEntries.increment(oError)) {
        const std::filesystem::directory_entry& oEntry = *oEntries;
        std::string cName = nameOf(oEntry.path());
        std::string cPath = cRelative.empty() ? cName : cRelative + "/" + cName;
        // Tested before the name is put into a path or another text, so the message shows it
        // escaped. A folder of such a name is not entered.
        if (!isSendable(cName)) {
            std::string cWhere = cRelative.empty() ? std::string() : " of an entry in " + cRelative + "/";
            _Problems.push_back("the name \"" + AsciiText::escaped(cName, true) + "\"" + cWhere +
                                " holds a control character FTP cannot carry");
            continue;
        }
        if (std::string cReserved = ReservedNames::why(cName); !cReserved.empty()) {
            // On the server the tool would take it for its own, and remove or replace it.
            _Problems.push_back(cPath + " is " + cReserved);
            _Reserved.push_back(cPath);
            continue;
        }
        std::error_code oStatusError;
        // Links to files are followed; links to folders are not, against loops.
        bool bLink = oEntry.is_symlink(oStatusError);
        FileFacts oFacts = FileFacts::of(oEntry.path(), oStatusError);
        if (bLink && oFacts._Kind == FileFacts::Kind::Missing) {
            _Notes.push_back(cPath + " is a link to nothing: no content, not sent");
            _Dangling.push_back(cPath);
            continue;
        }
        if (oFacts._Kind == FileFacts::Kind::Folder) {
            if (bLink) {
                _Problems.push_back("the link to a folder " + cPath + " is not followed");
                continue;
            }
            // The rule is asked for folders alone and gets the path relative to the source. A
            // match keeps the folder out of _Folders and everything below it unread.
            if (oSkip.matches(cPath)) {
                _Skipped.push_back(cPath);
                continue;
            }
            _Folders.push_back(cPath);
            scanFolder(oEntry.path(), cPath, oSkip);
        } else if (oFacts._Kind == FileFacts::Kind::File) {
            SourceFile oFile;
            // Fills _Local for a link; for a plain file the call is not made and _Local stays
            // empty, which local() takes as its sign to build the path.
            if (bLink && !insideSource(oEntry.path(), oFile._Local)) {
                _Problems.push_back("the link " + cPath +
                                    " leads outside the source folder and is not followed");
                continue;
            }
            oFile._Size = oFacts._Size;
            oFile._Time = oFacts._Time;
            oFile._Path = std::move(cPath);
            _Files.push_back(std::move(oFile));
        } else if (oStatusError) {
            _Problems.push_back("cannot read " + cPath + ": " + oStatusError.message());
        }
        // Sockets, devices and FIFOs are no content.
    }
    if (oError) {
        _Problems.push_back("cannot read the local folder " + cRelative + ": " + oError.message());
    }
}

// With the source "/srv/site", the plain file "css/a.css" gives "/srv/site/css/a.css". It rests on
// the _Source of the last successful scan().
std::filesystem::path SourceTree::local(const SourceFile& oFile) const {
    if (!oFile._Local.empty()) {
        return oFile._Local;
    }
    std::filesystem::path oPath = _Source / LocalPath::of(oFile._Path);
    // The names were joined by "/": on Windows, back to its own separator.
    return oPath.make_preferred();
}

// Resolves every link on the way and compares the result with _Root name by name. For the root
// "/srv/site", "/srv/site2/x" is outside, though its text begins alike. oTarget is written only
// when the result is true.
bool SourceTree::insideSource(const std::filesystem::path& oLink,
                              std::filesystem::path& oTarget) const {
    std::error_code oError;
    std::filesystem::path oReal = std::filesystem::canonical(oLink, oError);
    if (oError) {
        return false;
    }
    auto [oRootAt, oRealAt] = std::mismatch(_Root.begin(), _Root.end(), oReal.begin(), oReal.end());
    // The whole root must match and at least one name must follow it: a target equal to the root
    // is no file inside it.
    if (oRootAt != _Root.end() || oRealAt == oReal.end()) {
        return false;
    }
    // Read from where the check was made, whatever the link says later.
    oTarget = oReal;
    return true;
}

}  // namespace ftpdeploy
