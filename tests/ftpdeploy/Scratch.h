/*
 * Gives a test a folder of its own under the system's temporary folder, filled through write and
 * folder and removed with the object. Names are UTF-8, and pathsOf reduces a list of SourceFile to
 * its paths for comparing.
 */
#pragma once

// A scratch folder for the tests of the local side, removed afterwards.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "local/SourceTree.h"

namespace ftpdeploy {

namespace fs = std::filesystem;

inline fs::path pathOf(const std::string& cUtf8) {
    // By way of u8string the bytes are read as UTF-8; on Windows a plain std::string would be read
    // in the system's code page.
    return fs::path(std::u8string(cUtf8.begin(), cUtf8.end()));
}

class Scratch {
public:
    Scratch() {
        std::random_device oRandom;
        _Path = fs::temp_directory_path() / ("ftpdeploy-test-" + std::to_string(oRandom()));
        fs::create_directories(_Path);
    }
    ~Scratch() {
        std::error_code oError;
        // The overload with an error code does not throw, as a destructor must not.
        fs::remove_all(_Path, oError);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const fs::path& path() const { return _Path; }
    void write(const std::string& cName, const std::string& cContent) const {
        fs::path oFile = _Path / pathOf(cName);
        fs::create_directories(oFile.parent_path());
        // Binary mode keeps "\n" as one byte on Windows too, so a file is as long as its content.
        std::ofstream(oFile, std::ios::binary) << cContent;
    }
    void folder(const std::string& cName) const { fs::create_directories(_Path / pathOf(cName)); }

private:
    fs::path _Path;
};

inline std::vector<std::string> pathsOf(const std::vector<SourceFile>& aFiles) {
    std::vector<std::string> aPaths;
    for (const SourceFile& oFile : aFiles) {
        aPaths.push_back(oFile._Path);
    }
    return aPaths;
}

}  // namespace ftpdeploy
