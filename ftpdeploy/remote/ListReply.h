#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "plan/SiteListing.h"
#include "remote/ListLine.h"

namespace ftpdeploy {

// The entries of a folder as LIST gives them, see ListLine.
class ListReply {
public:
    // The folder as the run sees it; nNow gives the year of "Mon DD HH:MM" times.
    static SiteListing listing(const std::string& cText, std::int64_t nNow);
    void parse(const std::string& cText, std::int64_t nNow);

    // Files, folders, links and the rest by name; ".", ".." and total lines
    // are left out; a name listed twice is there as undecided.
    const std::map<std::string, ListLine>& entries() const { return _Entries; }
    const ListLine* find(const std::string& cName) const;
    // Lines not understood: a name missing from entries() may be among them,
    // so it must be asked about on its own.
    std::size_t undecided() const { return _Undecided; }

private:
    std::map<std::string, ListLine> _Entries;
    std::size_t _Undecided = 0;
};

}  // namespace ftpdeploy
