#pragma once

#include <string>

namespace ftpdeploy {

// The folder left out of a deployment: a path relative to the source
// ("App_Data", "data/cache"), "/" or "\" between its names. It matches that
// one folder only, its names compared as the local file system compares
// them (FileNameCase).
class SkipRule {
public:
    // False for "." or ".." among the names. Empty text leaves nothing out.
    bool parse(const std::string& cText);

    bool empty() const { return _Path.empty(); }
    // The normalised path, names joined by "/".
    const std::string& path() const { return _Path; }
    // cFolder: a folder's path relative to the source, names joined by "/".
    bool matches(const std::string& cFolder) const;

private:
    std::string _Path;
};

}  // namespace ftpdeploy
