#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/NamedEntries.h"

namespace ftpdeploy {

// One file this tool published: the size and local time it was sent with,
// and the size and time the server gave it afterwards, where it gave them.
struct StateEntry {
    std::uint64_t _Size = 0;
    std::int64_t _LocalTime = 0;
    std::optional<std::int64_t> _ServerTime;
    std::optional<std::uint64_t> _ServerSize;
};

// The manifest a run leaves in its destination: every file and folder this
// tool put there, and the destination it belongs to (host and absolute
// path), so that a copy on another site is never taken for that site's.
class StateFile {
public:

    // False, leaving no entries, for text that is not a state file. An
    // entry that cannot be read or names no place inside the destination
    // is left out with one line in aNotes.
    bool parse(const std::string& cText, std::vector<std::string>& aNotes);
    std::string text() const;
    // The path and entry of the nAt-th of nAdded entries, in the order of their paths.
    using Added = std::function<void(std::size_t nAt, std::string_view& cPath, StateEntry& oEntry)>;
    // The text with nAdded entries set over those of the file, without a copy of
    // every entry: a run's uploads written beside the entries of earlier runs.
    std::string text(std::size_t nAdded, const Added& fnAdded) const;

    // Empty for a file of the first format, which did not record it.
    const std::string& destination() const { return _Destination; }
    void setDestination(const std::string& cDestination) {
        _AsWritten = _AsWritten && cDestination == _Destination;
        _Destination = cDestination;
    }

    // Read in a destination it does not name (the same server under another
    // name, or a copy): its records of what the server listed after each
    // upload keep a file only where the server lists it now exactly so, and
    // nothing is removed by it.
    bool otherDestination() const { return _OtherDestination; }
    void setOtherDestination(bool bOther) { _OtherDestination = bOther; }

    // Parsed from a text that text() gives again byte for byte, and not
    // changed since: what is written need not be made to be compared.
    bool asWritten() const { return _AsWritten; }

    const StateEntry* find(std::string_view cPath) const { return _Entries.find(cPath); }
    // Paths looked up in their order: see NamedEntries::find.
    const StateEntry* find(std::string_view cPath, std::size_t& nNext) const { return _Entries.find(cPath, nNext); }
    void set(std::string_view cPath, const StateEntry& oEntry);
    // The file or folder of that path.
    void remove(std::string_view cPath);
    // The files and folders of these paths, in one pass.
    void remove(const std::set<std::string>& aPaths);
    // Only the files of these paths stay (in any order), and no folder.
    void keepOnly(std::vector<std::string_view> aPaths);
    // In the order of the paths.
    const NamedEntries<StateEntry>& files() const { return _Entries; }
    std::size_t size() const { return _Entries.size(); }

    const std::set<std::string>& folders() const { return _Folders; }
    void addFolder(const std::string& cPath) {
        _AsWritten = _AsWritten && _Folders.count(cPath) > 0;
        _Folders.insert(cPath);
    }

    // A relative path of names joined by "/", none empty, "." or "..",
    // without control bytes or "\": one that cannot leave the destination.
    static bool isInside(std::string_view cPath);

private:
    // A line read, as text() writes it: destination 0, folders 1, files 2.
    struct Written {
        int _Rank = 0;
        std::string _Path;
        std::string _Line;
    };
    bool parseEntry(std::string_view cLine, bool bFirstFormat, Written& oWritten);

    std::string _Destination;
    bool _OtherDestination = false;
    NamedEntries<StateEntry> _Entries;
    std::set<std::string> _Folders;
    bool _AsWritten = false;
};

}  // namespace ftpdeploy
