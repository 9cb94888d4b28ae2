#pragma once

#include <memory>
#include <string>

#include "remote/RemoteSite.h"
#include "remote/ResumePoint.h"
#include "remote/SftpConnection.h"
#include "remote/SiteSettings.h"

namespace ftpdeploy {

// The destination over one SFTP connection, with the settings the FTP
// sites of a run share (their replace protocol and listing form unused).
// An upload goes under a temporary name and is renamed in place: SFTP's
// rename (version 3, as libcurl sends it) refuses an existing name, so an
// old file is first moved aside under a name of the run and removed once
// the new one is in place, or renamed back if that fails.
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

    // libcurl's form of a time for "mtime": "20200102 03:04:05 GMT".
    static std::string commandTime(std::int64_t nTime);

private:
    // The tries of one upload, under one temporary name.
    struct UploadTries {
        std::string _Temporary;
        std::string _Final;
        // Where the old file was moved aside, while it is there.
        std::string _Aside;
        int _Tries = 0;
        // The last try broke off: the next goes on from where the temporary ends.
        bool _Broke = false;
        ResumePoint _Point;
    };

    std::string shown(const std::string& cPath, bool bFolder) const;
    std::string absolute(const std::string& cPath) const;
    Outcome retried(const std::string& cWhat, const std::function<Outcome()>& fnRequest);
    // The temporary of a resumed upload holds the whole file.
    Outcome checkSize(const UploadTries& oTries, const SiteUpload& oUpload);
    Outcome command(const std::string& cWhat, const std::vector<std::string>& aCommands);
    Outcome attempt(UploadTries& oTries, const SiteUpload& oUpload);
    // The upload is complete under its temporary name: into place over the old file.
    Outcome replace(UploadTries& oTries);
    Outcome intoPlace(UploadTries& oTries);

    std::unique_ptr<SftpConnection> _Connection;
    SiteSettings _Settings;
    bool _Spare;
};

}  // namespace ftpdeploy
