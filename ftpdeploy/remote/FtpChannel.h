#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "remote/FtpConnection.h"
#include "remote/ReplaceChannel.h"

namespace ftpdeploy {

// ReplaceProtocol's steps as FTP commands on one connection. Whether a
// rename replaces an existing name differs from server to server. A large
// file goes in ranges over further connections where the budget leaves room
// and the server writes from REST's offset (FtpRanges), else, or when they
// fail, over this connection.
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
    bool resumes(const std::string& cTemporary) const override;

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
    // The temporary's size checked against the upload's, then aAfter.
    Outcome checked(const Replacement& oJob, const SiteUpload& oUpload,
                    const std::vector<std::string>& aAfter);
    // The upload's outcome when it went in ranges; none when it goes over
    // this connection, from the start.
    std::optional<Outcome> inRanges(const Replacement& oJob, const SiteUpload& oUpload);

    FtpConnection& _Connection;
    bool _SetsTimes;
    std::vector<FtpReply> _Replies;
    // Temporaries that ranges wrote into: their size tells nothing of what
    // they hold, so a try after a broken one starts anew.
    std::set<std::string> _Ranged;
};

}  // namespace ftpdeploy
