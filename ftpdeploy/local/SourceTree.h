#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "local/SkipRule.h"
#include "local/SourceFile.h"

namespace ftpdeploy {

// The folders and files below the source folder, sorted by path, so that a
// folder comes before everything in it. A link to a file is followed only
// while the file is inside the source: a stray link in a build output must
// not publish a key from elsewhere. Links to folders are never followed.
class SourceTree {
public:
    // False with cError when the source is no readable folder. What cannot
    // be read below it goes to problems().
    bool scan(const std::filesystem::path& oRoot, const SkipRule& oSkip, std::string& cError);

    const std::vector<std::string>& folders() const { return _Folders; }
    const std::vector<SourceFile>& files() const { return _Files; }
    // The local file that oFile is read from.
    std::filesystem::path local(const SourceFile& oFile) const;
    // Folders matched by the skip rule.
    const std::vector<std::string>& skipped() const { return _Skipped; }
    // One text for each entry that cannot be published.
    const std::vector<std::string>& problems() const { return _Problems; }
    // One text for each entry left out as no content (a link to nothing):
    // neither published nor a failure.
    const std::vector<std::string>& notes() const { return _Notes; }
    // The paths of those links: names still in the source, only without content.
    const std::vector<std::string>& dangling() const { return _Dangling; }
    // The paths of entries refused for a name of the tool's own: still in the source.
    const std::vector<std::string>& reserved() const { return _Reserved; }

    // A name libcurl or FTP cannot carry (line ends, other control bytes).
    static bool isSendable(const std::string& cName);

private:
    void scanFolder(const std::filesystem::path& oFolder, const std::string& cRelative,
                    const SkipRule& oSkip);
    // The file a link names, when it is inside the source.
    bool insideSource(const std::filesystem::path& oLink, std::filesystem::path& oTarget) const;

    std::filesystem::path _Root;
    // The source folder as given, which the plain files' paths start from.
    std::filesystem::path _Source;
    std::vector<std::string> _Folders;
    std::vector<SourceFile> _Files;
    std::vector<std::string> _Skipped;
    std::vector<std::string> _Problems;
    std::vector<std::string> _Notes;
    std::vector<std::string> _Dangling;
    std::vector<std::string> _Reserved;
};

}  // namespace ftpdeploy
