#pragma once

#include <string>
#include <string_view>

#include "base/HostAddress.h"

namespace ftpdeploy {

// Absolute paths on the server, names joined by "/", and the URLs that
// name them. Raw commands always carry absolute paths, so nothing depends
// on the server's current folder.
class RemotePath {
public:
    // The destination as an absolute path: cDest itself when it begins with
    // "/", else below cEntry, the folder the login ended in; "." and ".."
    // taken out, since libcurl would take them out of the URLs alone. A ".."
    // above the root stays at the root (the option parser refuses such a
    // -dest before anything is sent).
    static std::string resolve(const std::string& cEntry, const std::string& cDest);
    // A ".." in cPath has no name left to take away: above "/" for an
    // absolute path, above its own start for a relative one.
    static bool climbsAbove(const std::string& cPath);
    // cFolder + "/" + cRelative, cRelative with names joined by "/".
    static std::string join(const std::string& cFolder, const std::string& cRelative);
    static std::string parent(const std::string& cPath);
    static std::string leaf(std::string_view cPath);
    // The folder of a path relative to the destination, "" for a name right
    // in it.
    static std::string folderOf(std::string_view cRelative);
    // ftp://host:port/%2F... (ftps:// for implicit TLS) for the absolute
    // cPath; a folder's URL ends in "/".
    static std::string url(const HostAddress& oHost, const std::string& cPath, bool bFolder);
    // Every byte but the unreserved ones as %XX.
    static std::string escape(const std::string& cName);
};

}  // namespace ftpdeploy
