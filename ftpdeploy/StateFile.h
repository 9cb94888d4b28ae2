#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ftpdeploy {

// What the last run left on a server that cannot set file times: for each
// file the size and local time it was sent with and the time the server
// gave it. A file counts as unchanged only while all three still hold.
struct StateEntry {
    std::uint64_t _Size = 0;
    std::int64_t _LocalTime = 0;
    std::int64_t _ServerTime = 0;
};

class StateFile {
public:
    // Its name in the destination folder.
    static const std::string& name();

    // False, leaving no entries, for text that is not a state file.
    bool parse(const std::string& cText);
    std::string text() const;

    const StateEntry* find(const std::string& cPath) const;
    void set(const std::string& cPath, const StateEntry& oEntry);
    std::size_t size() const { return _Entries.size(); }

private:
    std::map<std::string, StateEntry> _Entries;
};

}  // namespace ftpdeploy
