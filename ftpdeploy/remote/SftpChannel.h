#pragma once

#include <optional>
#include <set>
#include <string>

#include "remote/ReplaceChannel.h"
#include "remote/SftpConnection.h"

namespace ftpdeploy {

// ReplaceProtocol's steps as libcurl's SFTP commands on one connection.
// SFTP's rename (version 3, as libcurl sends it) refuses an existing name,
// and a refusal does not tell whether what it renames is there. A large
// file goes in ranges over further sessions where the budget leaves room
// (SftpRanges), else, or when they fail, over this connection.
class SftpChannel : public ReplaceChannel {
public:
    explicit SftpChannel(SftpConnection& oConnection);

    bool renameMayReplace() const override { return false; }
    ChannelStep upload(const Replacement& oJob, const SiteUpload& oUpload, std::uint64_t nOffset,
                       bool bRename) override;
    ChannelStep rename(const std::string& cFrom, const std::string& cTo,
                       const std::vector<std::string>& aFollow) override;
    ChannelStep remove(const std::string& cPath) override;
    bool resumes(const std::string& cTemporary) const override;

    // A command line of libcurl's: the verb and its quoted paths.
    static std::string commandLine(const char* cVerb, const std::string& cPath);
    static std::string commandLine(const char* cVerb, const std::string& cFrom,
                                   const std::string& cTo);
    // libcurl's form of a time for "mtime": "20200102 03:04:05 GMT".
    static std::string commandTime(std::int64_t nTime);

private:
    ChannelStep step(const std::vector<std::string>& aCommands);
    // The upload's outcome when it went in ranges; none when it goes over
    // this connection, from the start.
    std::optional<Outcome> inRanges(const Replacement& oJob, const SiteUpload& oUpload);

    SftpConnection& _Connection;
    // Temporaries that ranges wrote into: their size tells nothing of what
    // they hold, so a try after a broken one starts anew.
    std::set<std::string> _Ranged;
};

}  // namespace ftpdeploy
