#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ftpdeploy {

// A file to publish; _Path is relative to the source, names joined by "/".
struct SourceFile {
    std::string _Path;
    // Where a link to a file inside the source leads; empty for a plain file,
    // which is read at the source folder and _Path (SourceTree::local): a site
    // of many files keeps no second copy of every path.
    std::filesystem::path _Local;
    std::uint64_t _Size = 0;
    // Last modification in whole seconds since 1970, UTC.
    std::int64_t _Time = 0;
};

}  // namespace ftpdeploy
