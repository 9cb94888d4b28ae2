#pragma once

#include <map>
#include <memory>
#include <string>

#include "names/TemporaryNames.h"
#include "remote/FtpConnection.h"
#include "remote/RemoteSite.h"
#include "remote/ReplaceProtocol.h"
#include "remote/ResumePoint.h"
#include "remote/RetryPolicy.h"
#include "remote/SiteSettings.h"

namespace ftpdeploy {

// The destination over one FTP connection. Every request is tried again on
// a new connection as the retry policy says, but for a spare connection that
// has not yet logged in: its first failure is returned at once, so that the
// caller can give it up (the server may allow fewer connections).
class FtpSite : public RemoteSite {
public:
    FtpSite(std::unique_ptr<FtpConnection> oConnection, const SiteSettings& oSettings,
            bool bSpare);

    bool connected() const override { return _Connection->hasLoggedIn(); }
    bool setsTimes() const override { return _Settings._SetsTimes; }

    Outcome list(const std::string& cFolder, SiteListing& oListing) override;
    Outcome inspect(const std::string& cPath, ServerFile& oFile) override;
    Outcome makeFolder(const std::string& cFolder, bool bParents, bool& bMade) override;
    Outcome makeNewFolder(const std::string& cFolder) override;
    Outcome hasFolder(const std::string& cFolder, bool& bThere) override;
    Outcome put(const SiteUpload& oUpload, SiteFile& oPut) override;
    Outcome write(const std::string& cPath, const std::string& cText) override;
    Outcome read(const std::string& cPath, std::string& cText) override;
    bool readOverflowed() const override { return _Connection->overflowed(); }
    Outcome rename(const std::string& cFrom, const std::string& cTo) override;
    Outcome removeFile(const std::string& cPath) override;
    Outcome removeFolder(const std::string& cPath) override;
    void renew() override { _Connection->renew(); }

private:
    // The tries of one upload, under one temporary name.
    struct UploadTries {
        Replacement _Job;
        int _Tries = 0;
        long _LastResponse = 0;
        // The last try broke off: the next goes on from where the temporary ends.
        bool _Broke = false;
        ResumePoint _Point;
    };

    std::string shown(const std::string& cPath, bool bFolder) const;
    std::string absolute(const std::string& cPath) const;
    // fnRequest with its tries again; cWhat names it in the retry lines.
    Outcome retried(const std::string& cWhat, const std::function<Outcome()>& fnRequest);
    Outcome command(const std::string& cWhat, const std::vector<std::string>& aCommands,
                    std::vector<FtpReply>& aReplies);
    std::vector<std::string> afterUpload(const Replacement& oJob, std::int64_t nTime,
                                         bool bRename) const;
    Outcome publish(Replacement& oJob, const SiteUpload& oUpload, std::uint64_t nOffset,
                    std::vector<FtpReply>& aReplies);
    // The upload from nOffset on, appended to the temporary, whose size is
    // checked before aAfter (the rename) is sent.
    Outcome resume(const Replacement& oJob, const SiteUpload& oUpload, std::uint64_t nOffset,
                   const std::vector<std::string>& aAfter, std::vector<FtpReply>& aReplies);
    // One try of an upload; after the last one no temporary stays.
    Outcome attempt(UploadTries& oTries, const SiteUpload& oUpload,
                    std::vector<FtpReply>& aReplies);
    void dropTemporary(const Replacement& oJob, bool bBroken);
    // The upload went in, but under a name of the server's choosing.
    Outcome renamedByServer(const SiteUpload& oUpload, const std::string& cLeaf);

    std::unique_ptr<FtpConnection> _Connection;
    SiteSettings _Settings;
    bool _Spare;
    // The server takes LIST -a (vsftpd hides dot names without it); not yet
    // known, it is tried first.
    bool _ListAllRefused = false;
};

}  // namespace ftpdeploy
