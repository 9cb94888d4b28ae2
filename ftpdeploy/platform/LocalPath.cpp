/*
 * Goes through char8_t strings both ways, as std::filesystem reads and gives those as UTF-8
 * whatever the locale.
 */
#include "platform/LocalPath.h"

namespace ftpdeploy {

std::filesystem::path LocalPath::of(const std::string& cText) {
    return std::filesystem::path(std::u8string(cText.begin(), cText.end()));
}

std::string LocalPath::text(const std::filesystem::path& oPath) {
    std::u8string cText = oPath.u8string();
    return std::string(cText.begin(), cText.end());
}

}  // namespace ftpdeploy
