#pragma once

#include <vector>

#include "remote/FtpConnection.h"
#include "remote/ReplaceChannel.h"

namespace ftpdeploy {

// ReplaceProtocol's steps as FTP commands on one connection. Whether a
// rename replaces an existing name differs from server to server.
class FtpChannel : public ReplaceChannel {
public:
    // bSetsTimes: the upload's time goes with it (MFMT).
    FtpChannel(FtpConnection& oConnection, bool bSetsTimes);

    bool renameMayReplace() const override { return true; }
    ChannelStep upload(const Replacement& oJob, const SiteUpload& oUpload, std::uint64_t nOffset,
                       bool bRename) override;
    ChannelStep rename(const std::string& cFrom, const std::string& cTo,
                       const std::vector<std::string>& aFollow) override;
    ChannelStep remove(const std::string& cPath) override;

    // The replies to the last upload or rename, as far as they were sent:
    // after a file went in place, those to its _Follow last.
    const std::vector<FtpReply>& replies() const { return _Replies; }

    // The last two replies are RNFR's 350 and a refusal of RNTO.
    static bool renameRefused(const std::vector<FtpReply>& aReplies);

private:
    // The upload from nOffset on, appended to the temporary, whose size is
    // checked before aAfter (the rename) is sent.
    Outcome resume(const Replacement& oJob, const SiteUpload& oUpload, std::uint64_t nOffset,
                   const std::vector<std::string>& aAfter);

    FtpConnection& _Connection;
    bool _SetsTimes;
    std::vector<FtpReply> _Replies;
};

}  // namespace ftpdeploy
