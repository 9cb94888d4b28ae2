#pragma once

#include <memory>
#include <string>

#include "remote/ConnectionSite.h"
#include "remote/SftpChannel.h"
#include "remote/SftpConnection.h"
#include "remote/SiteSettings.h"

namespace ftpdeploy {

// The destination over one SFTP connection (the settings' listing form
// unused: SFTP lists in the ls -l form alone). An upload goes under a
// temporary name and is put in place by the replace protocol: SFTP's rename
// refuses an existing name, so an old file is first moved aside.
class SftpSite : public ConnectionSite<SftpConnection> {
public:
    SftpSite(std::unique_ptr<SftpConnection> oConnection, const SiteSettings& oSettings,
             bool bSpare);

    Outcome list(const std::string& cFolder, SiteListing& oListing) override;
    Outcome makeFolder(const std::string& cFolder, bool bParents, bool& bMade) override;
    Outcome hasFolder(const std::string& cFolder, bool& bThere) override;
    Outcome put(const SiteUpload& oUpload, SiteFile& oPut) override;
    Outcome write(const std::string& cPath, const std::string& cText) override;

private:
    std::vector<std::string> commandsOf(Verb nVerb, const std::string& cPath,
                                        const std::string& cTo) const override;
    Outcome command(const std::string& cWhat, const std::vector<std::string>& aCommands) override;

    // The replace protocol's steps over _Connection.
    SftpChannel _Channel;
};

}  // namespace ftpdeploy
