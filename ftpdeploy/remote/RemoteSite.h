#pragma once

#include <string>
#include <vector>

#include "Outcome.h"
#include "RemovalPlan.h"

namespace ftpdeploy {

// The destination as a run sees it, whatever the protocol speaks: every
// path is relative to the destination folder, names joined by "/". A
// refusal of the server is Failure::Rejected; anything else that fails
// means the connection is of no further use.
class RemoteSite {
public:
    virtual ~RemoteSite() = default;

    // What the server holds under a file's path.
    virtual Outcome inspect(const std::string& cPath, ServerFile& oFile) = 0;
    // The names in a folder, "." and ".." left out.
    virtual Outcome names(const std::string& cFolder, std::vector<std::string>& aNames) = 0;
    virtual Outcome removeFile(const std::string& cPath) = 0;
    // Refused for a folder that is not empty.
    virtual Outcome removeFolder(const std::string& cPath) = 0;
};

}  // namespace ftpdeploy
