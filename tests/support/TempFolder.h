/*
 * Gives a test a folder of its own that lives as long as the object: the constructor makes it
 * through the platform's makeFolder, and the destructor removes it with its content. The helpers
 * take names relative to the folder and return full paths as strings.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace rtq::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // The name must end in exactly six X's: mkdtemp demands them, and the Windows makeFolder
        // cuts off six characters.
        std::string cTemplate = (std::filesystem::temp_directory_path() / "rtq-test-XXXXXX").string();
        _Path = makeFolder(cTemplate);
    }
    ~TempFolder() {
        // With an error code nothing is thrown from the destructor, even when removal fails.
        std::error_code oError;
        // A test may have taken rights away from the folder; without them its content could not be
        // removed.
        std::filesystem::permissions(_Path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, oError);
        std::filesystem::remove_all(_Path, oError);
    }
    // A copy would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return _Path; }

    // The folder as a base folder: its path with a trailing separator.
    std::string base() const { return (_Path / "").string(); }

    // Only builds the path; nothing is created.
    std::string file(std::string_view cName) const { return (_Path / cName).string(); }

    // Makes the folders within cName first and replaces an existing file. Binary mode keeps line
    // ends as given.
    std::string write(std::string_view cName, std::string_view cContent) const {
        std::filesystem::path oFile = _Path / cName;
        std::filesystem::create_directories(oFile.parent_path());
        std::ofstream oOut(oFile, std::ios::binary | std::ios::trunc);
        oOut.write(cContent.data(), static_cast<std::streamsize>(cContent.size()));
        return oFile.string();
    }

    std::string folder(std::string_view cName) const {
        std::filesystem::path oFolder = _Path / cName;
        std::filesystem::create_directories(oFolder);
        return oFolder.string();
    }

private:
    static std::filesystem::path makeFolder(std::string cTemplate);
    std::filesystem::path _Path;
};

}  // namespace rtq::test
