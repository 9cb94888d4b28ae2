#pragma once

#include <set>
#include <string>

#include "remote/ReplyReader.h"

namespace ftpdeploy {

// What the server's FEAT reply offers.
class FtpFeatures {
public:
    // A reply other than 211 offers nothing.
    void read(const FtpReply& oReply);

    // cName in upper case: "MFMT", "MLST", "SIZE".
    bool has(const std::string& cName) const { return _Names.count(cName) != 0; }
    // MLSD comes with MLST (RFC 3659).
    bool listsMachineReadable() const { return has("MLST") || has("MLSD"); }
    bool setsTimes() const { return has("MFMT"); }

private:
    std::set<std::string> _Names;
};

}  // namespace ftpdeploy
