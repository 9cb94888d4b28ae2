#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "plan/SiteListing.h"
#include "remote/ReplyReader.h"

namespace ftpdeploy {

// One entry of an MLSD listing.
struct RemoteEntry {
    bool _Folder = false;
    std::optional<std::uint64_t> _Size;
    std::optional<std::int64_t> _Time;
};

// The entries of a folder as MLSD lists them:
// "type=file;size=3;modify=20200102030405; name".
class MlsdReply {
public:
    // The folder as the run sees it.
    static SiteListing listing(const std::string& cText);
    void parse(const std::string& cText);
    // The file an MLST reply tells of, read as a listing's line: its fact line
    // (" type=file;size=3;modify=20200102030405; /path") between "250-" and
    // "250 ". None for a refusal, a folder, or a file without size or time.
    static std::optional<RemoteEntry> file(const FtpReply& oReply);

    // Files and folders by name; ".", ".." and links are left out.
    const std::map<std::string, RemoteEntry>& entries() const { return _Entries; }
    const RemoteEntry* find(const std::string& cName) const;

private:
    // One line's facts and name; false for a line that is neither a file nor a folder.
    static bool parseLine(const std::string& cLine, std::string& cName, RemoteEntry& oEntry);

    std::map<std::string, RemoteEntry> _Entries;
};

}  // namespace ftpdeploy
