#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/NamedEntries.h"

namespace ftpdeploy {

// How exactly a listing gives a file's time.
enum class TimePrecision : std::uint8_t { None, Days, Minutes, Seconds };

// What the server holds under one path.
struct ServerFile {
    enum class Kind { Missing, File, Folder, Unknown };
    Kind _Kind = Kind::Unknown;
    std::optional<std::uint64_t> _Size;
    std::optional<std::int64_t> _Time;
};

// One name in a folder as the server lists it. One is kept for each file of
// the destination for the whole run: the small fields go last, together.
struct SiteEntry {
    enum class Kind : std::uint8_t {
        File,
        Folder,
        Other,      // links, devices: never taken for a file
        Undecided,  // listed, but nothing else of it may be relied on
    };
    SiteEntry() = default;
    SiteEntry(Kind nKind, std::optional<std::uint64_t> nSize = std::nullopt,
              std::optional<std::int64_t> nTime = std::nullopt,
              TimePrecision nPrecision = TimePrecision::None)
        : _Size(nSize), _Time(nTime), _Kind(nKind), _Precision(nPrecision) {}

    std::optional<std::uint64_t> _Size;
    // Seconds since 1970, UTC, exact to _Precision.
    std::optional<std::int64_t> _Time;
    Kind _Kind = Kind::Undecided;
    TimePrecision _Precision = TimePrecision::None;
};

// The entries of one folder, "." and ".." left out. A listing with lines it
// could not read is incomplete: a name it lacks may still be in the folder.
class SiteListing {
public:
    // nTime as a listing of nPrecision gives it: cut down to the start of
    // its minute or day; none at None.
    static std::optional<std::int64_t> truncate(std::int64_t nTime, TimePrecision nPrecision);

    // A name given twice is undecided. Names in order are the cheapest to add.
    void add(std::string_view cName, const SiteEntry& oEntry);
    // Room for the names of aNamed (a reply's entries by name), none left over.
    template <typename Named>
    void reserveFor(const Named& aNamed) {
        std::size_t nBytes = 0;
        for (const auto& oNamed : aNamed) {
            nBytes += oNamed.first.size();
        }
        _Entries.reserve(aNamed.size(), nBytes);
    }
    // A line whose name could not be read.
    void addUnreadable() { _Complete = false; }

    // In the order of the names.
    const NamedEntries<SiteEntry>& entries() const { return _Entries; }
    const SiteEntry* find(std::string_view cName) const { return _Entries.find(cName); }
    // A name not in entries() is surely not in the folder.
    bool complete() const { return _Complete; }
    // Times to the minute moved by nSeconds: a listing in the server's local time.
    void shift(std::int64_t nSeconds);

private:
    NamedEntries<SiteEntry> _Entries;
    bool _Complete = true;
};

}  // namespace ftpdeploy
