#pragma once

#include <filesystem>
#include <string>

namespace ftpdeploy {

// Local paths from and to the tool's texts, which are UTF-8: on Windows a
// path made from a plain string would be read in the C runtime's code page.
// On POSIX both ways keep the bytes as they are.
class LocalPath {
public:
    static std::filesystem::path of(const std::string& cText);
    static std::string text(const std::filesystem::path& oPath);
};

}  // namespace ftpdeploy
