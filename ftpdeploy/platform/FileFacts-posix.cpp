/*
 * Answers for one path with a single stat call, which follows links. A failed call leaves size and
 * time at 0 and the kind either Missing or the default Unknown.
 */
#include "platform/FileFacts.h"

#include <sys/stat.h>

#include <cerrno>

namespace ftpdeploy {

FileFacts FileFacts::of(const std::filesystem::path& oPath, std::error_code& oError) {
    FileFacts oFacts;
    struct stat oStat {};
    if (::stat(oPath.c_str(), &oStat) != 0) {
        oError.assign(errno, std::generic_category());
        // ENOTDIR: a parent in the path is no folder, so nothing can be there either.
        if (errno == ENOENT || errno == ENOTDIR) {
            oFacts._Kind = Kind::Missing;
        }
        return oFacts;
    }
    oError.clear();
    if (S_ISDIR(oStat.st_mode)) {
        oFacts._Kind = Kind::Folder;
    } else if (S_ISREG(oStat.st_mode)) {
        oFacts._Kind = Kind::File;
    } else {
        oFacts._Kind = Kind::Other;
    }
    oFacts._Size = static_cast<std::uint64_t>(oStat.st_size);
    // tv_nsec is never negative: tv_sec is already the time rounded down.
    oFacts._Time = static_cast<std::int64_t>(oStat.st_mtim.tv_sec);
    return oFacts;
}

}  // namespace ftpdeploy
