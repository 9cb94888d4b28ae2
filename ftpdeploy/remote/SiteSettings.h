#pragma once

#include <map>
#include <string>

#include "names/TemporaryNames.h"
#include "remote/ReplaceProtocol.h"
#include "remote/RetryPolicy.h"

namespace ftpdeploy {

// What the sites of one run share, FTP and SFTP alike.
struct SiteSettings {
    RetryPolicy* _Retry = nullptr;
    ReplaceProtocol* _Replace = nullptr;
    TemporaryNames* _Names = nullptr;
    // The destination, absolute.
    std::string _Base;
    // MFMT: the server takes the times it is given.
    bool _SetsTimes = false;
    // MLSD; without it, folders are listed with LIST.
    bool _Lists = false;
    // MLST beside MLSD: one file's facts as its folder's listing gives them.
    bool _ListsOne = false;
    // How the retry lines name the run's own files ("the state file"), by path.
    std::map<std::string, std::string> _Labels;

    // A path relative to the destination as the lines name it.
    std::string shown(const std::string& cPath, bool bFolder) const;
    std::string absolute(const std::string& cPath) const;
};

}  // namespace ftpdeploy
