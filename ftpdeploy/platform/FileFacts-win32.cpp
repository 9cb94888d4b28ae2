/*
 * Asks the standard library step by step for kind, size and time, the last two for regular files
 * only. If either cannot be read, the kind falls back to Unknown with oError set, so a File has
 * both.
 */
#include "platform/FileFacts.h"

#include <chrono>

namespace ftpdeploy {

FileFacts FileFacts::of(const std::filesystem::path& oPath, std::error_code& oError) {
    FileFacts oFacts;
    std::filesystem::file_status oStatus = std::filesystem::status(oPath, oError);
    if (std::filesystem::is_directory(oStatus)) {
        oFacts._Kind = Kind::Folder;
    } else if (std::filesystem::is_regular_file(oStatus)) {
        oFacts._Kind = Kind::File;
    } else if (oStatus.type() == std::filesystem::file_type::not_found) {
        oFacts._Kind = Kind::Missing;
    } else if (!oError) {
        oFacts._Kind = Kind::Other;
    }
    if (oFacts._Kind != Kind::File) {
        return oFacts;
    }
    oFacts._Size = std::filesystem::file_size(oPath, oError);
    if (oError) {
        oFacts._Kind = Kind::Unknown;
        return oFacts;
    }
    std::filesystem::file_time_type oTime = std::filesystem::last_write_time(oPath, oError);
    if (oError) {
        oFacts._Kind = Kind::Unknown;
        return oFacts;
    }
    auto oSystem = std::chrono::file_clock::to_sys(oTime);
    // floor, as a plain cast rounds toward zero: half a second before 1970 must give -1, not 0.
    oFacts._Time = std::chrono::floor<std::chrono::seconds>(oSystem).time_since_epoch().count();
    return oFacts;
}

}  // namespace ftpdeploy
