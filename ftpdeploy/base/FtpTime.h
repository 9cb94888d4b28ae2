#pragma once

#include <cstdint>
#include <string>

namespace ftpdeploy {

// The FTP time form YYYYMMDDHHMMSS, always UTC, in whole seconds since 1970.
class FtpTime {
public:
    static std::string format(std::int64_t nSeconds);
    // Accepts a fraction after the seconds (".123") and drops it.
    static bool parse(const std::string& cText, std::int64_t& nSeconds);
};

}  // namespace ftpdeploy
