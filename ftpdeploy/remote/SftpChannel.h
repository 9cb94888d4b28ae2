#pragma once

#include "remote/ReplaceChannel.h"
#include "remote/SftpConnection.h"

namespace ftpdeploy {

// ReplaceProtocol's steps as libcurl's SFTP commands on one connection.
// SFTP's rename (version 3, as libcurl sends it) refuses an existing name,
// and a refusal does not tell whether what it renames is there.
class SftpChannel : public ReplaceChannel {
public:
    explicit SftpChannel(SftpConnection& oConnection);

    bool renameMayReplace() const override { return false; }
    ChannelStep upload(const Replacement& oJob, const SiteUpload& oUpload, std::uint64_t nOffset,
                       bool bRename) override;
    ChannelStep rename(const std::string& cFrom, const std::string& cTo,
                       const std::vector<std::string>& aFollow) override;
    ChannelStep remove(const std::string& cPath) override;

    // A command line of libcurl's: the verb and its quoted paths.
    static std::string commandLine(const char* cVerb, const std::string& cPath);
    static std::string commandLine(const char* cVerb, const std::string& cFrom,
                                   const std::string& cTo);
    // libcurl's form of a time for "mtime": "20200102 03:04:05 GMT".
    static std::string commandTime(std::int64_t nTime);

private:
    ChannelStep step(const std::vector<std::string>& aCommands);

    SftpConnection& _Connection;
};

}  // namespace ftpdeploy
