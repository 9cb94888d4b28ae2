#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/Outcome.h"
#include "remote/RemoteSite.h"

namespace ftpdeploy {

// One complete upload on its way to its final name.
struct Replacement {
    std::string _Temporary;
    std::string _Final;
    // The channel's own commands sent right after the rename that puts it in
    // place, e.g. "*MDTM FINAL".
    std::vector<std::string> _Follow;
    // Where the old file was moved aside, while it is there.
    std::string _Aside;
};

// How one step of ReplaceProtocol went on the server.
struct ChannelStep {
    Outcome _Outcome;
    // A rename was refused although what it renames is there: the server
    // said so (FTP's 350 to RNFR before the refusal of RNTO).
    bool _RenameRefused = false;
    // The server's words of a refusal as the messages quote them
    // ("server: 550 ..."); the error's text where it has none.
    std::string _Why;
};

// What ReplaceProtocol needs of a connection to the server, FTP and SFTP
// alike. Paths are absolute.
class ReplaceChannel {
public:
    virtual ~ReplaceChannel() = default;

    // A rename onto an existing name may replace it on this server; where it
    // may, whether it does is learnt on the way.
    virtual bool renameMayReplace() const = 0;
    // The whole upload under oJob._Temporary, from nOffset on appended to
    // what it holds (its size then checked); with bRename, once the data is
    // there, renamed onto oJob._Final, followed by oJob._Follow.
    virtual ChannelStep upload(const Replacement& oJob, const SiteUpload& oUpload,
                               std::uint64_t nOffset, bool bRename) = 0;
    virtual ChannelStep rename(const std::string& cFrom, const std::string& cTo,
                               const std::vector<std::string>& aFollow) = 0;
    virtual ChannelStep remove(const std::string& cPath) = 0;
    // A broken upload into cTemporary may go on from where it ends.
    virtual bool resumes(const std::string& /*cTemporary*/) const { return true; }
};

}  // namespace ftpdeploy
