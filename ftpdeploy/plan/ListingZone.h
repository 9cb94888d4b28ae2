#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ftpdeploy {

// A listing in the server's local time (IIS-style servers) has every time
// off by the zone: the one rule for what difference a zone can explain.
class ListingZone {
public:
    // The listed time minus the expected one, both cut down to the minute.
    static std::int64_t difference(std::int64_t nListed, std::int64_t nExpected);
    // The zone a difference shows: a whole number of quarter hours within
    // 14 h; none for any other difference, and for none at all.
    static std::optional<std::int64_t> of(std::int64_t nDifference);
    // "UTC+01:00", "UTC-03:30".
    static std::string name(std::int64_t nOffset);
};

}  // namespace ftpdeploy
