#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ftpdeploy {

// The FTP time form YYYYMMDDHHMMSS, always UTC, in whole seconds since 1970.
class FtpTime {
public:
    static std::string format(std::int64_t nSeconds);
    // format() appended to cText.
    static void append(std::string& cText, std::int64_t nSeconds);
    // Accepts a fraction after the seconds (".123") and drops it.
    static bool parse(std::string_view cText, std::int64_t& nSeconds);
};

}  // namespace ftpdeploy
