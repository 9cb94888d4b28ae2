#pragma once

#include <map>
#include <memory>
#include <string>

#include "names/TemporaryNames.h"
#include "remote/FtpChannel.h"
#include "remote/FtpConnection.h"
#include "remote/RemoteSite.h"
#include "remote/ReplaceProtocol.h"
#include "remote/ResumePoint.h"
#include "remote/RetryPolicy.h"
#include "remote/SiteSettings.h"
#include "remote/UploadTries.h"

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
    std::string shown(const std::string& cPath, bool bFolder) const;
    std::string absolute(const std::string& cPath) const;
    // fnRequest with its tries again; cWhat names it in the retry lines.
    Outcome retried(const std::string& cWhat, const std::function<Outcome()>& fnRequest);
    Outcome command(const std::string& cWhat, const std::vector<std::string>& aCommands,
                    std::vector<FtpReply>& aReplies);
    // The upload went in, but under a name of the server's choosing.
    Outcome renamedByServer(const SiteUpload& oUpload, const std::string& cLeaf);

    std::unique_ptr<FtpConnection> _Connection;
    SiteSettings _Settings;
    // The replace protocol's steps over _Connection.
    FtpChannel _Channel;
    bool _Spare;
    // The server takes LIST -a (vsftpd hides dot names without it); not yet
    // known, it is tried first.
    bool _ListAllRefused = false;
};

}  // namespace ftpdeploy
