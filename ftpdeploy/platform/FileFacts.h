#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace ftpdeploy {

// What a scan of the source needs of one entry, links followed: its kind,
// size and time, in as few calls to the system as the platform allows (one
// stat on POSIX; a site of many files pays it for every file on every run).
class FileFacts {
public:
    // Missing: nothing there (a link to nothing, an entry gone since the
    // folder was read); Unknown: the system would not tell (oError says why).
    enum class Kind : std::uint8_t { Unknown, Missing, Folder, File, Other };

    // oError is set whenever the system reported an error, Missing included.
    static FileFacts of(const std::filesystem::path& oPath, std::error_code& oError);

    Kind _Kind = Kind::Unknown;
    std::uint64_t _Size = 0;
    // Last modification in whole seconds since 1970, UTC, rounded down.
    std::int64_t _Time = 0;
};

}  // namespace ftpdeploy
