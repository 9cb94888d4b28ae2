#pragma once

#include <memory>
#include <string>

#include "remote/RemoteSite.h"
#include "remote/ReplaceProtocol.h"
#include "remote/ResumePoint.h"
#include "remote/SftpChannel.h"
#include "remote/SftpConnection.h"
#include "remote/SiteSettings.h"
#include "remote/UploadTries.h"

namespace ftpdeploy {

// The destination over one SFTP connection, with the settings the FTP
// sites of a run share (their listing form unused). An upload goes under a
// temporary name and is put in place by the replace protocol: SFTP's rename
// refuses an existing name, so an old file is first moved aside.
class SftpSite : public RemoteSite {
public:
    SftpSite(std::unique_ptr<SftpConnection> oConnection, const SiteSettings& oSettings,
             bool bSpare);

    bool connected() const override { return _Connection->hasLoggedIn(); }
    // mtime after each upload.
    bool setsTimes() const override { return true; }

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
    Outcome retried(const std::string& cWhat, const std::function<Outcome()>& fnRequest);
    Outcome command(const std::string& cWhat, const std::vector<std::string>& aCommands);

    std::unique_ptr<SftpConnection> _Connection;
    SiteSettings _Settings;
    // The replace protocol's steps over _Connection.
    SftpChannel _Channel;
    bool _Spare;
};

}  // namespace ftpdeploy
