#pragma once

#include <memory>
#include <string>

#include "remote/ConnectionSite.h"
#include "remote/FtpChannel.h"
#include "remote/FtpConnection.h"
#include "remote/SiteSettings.h"

namespace ftpdeploy {

// The destination over one FTP connection.
class FtpSite : public ConnectionSite<FtpConnection> {
public:
    FtpSite(std::unique_ptr<FtpConnection> oConnection, const SiteSettings& oSettings,
            bool bSpare);

    Outcome list(const std::string& cFolder, SiteListing& oListing) override;
    Outcome makeFolder(const std::string& cFolder, bool bParents, bool& bMade) override;
    Outcome hasFolder(const std::string& cFolder, bool& bThere) override;
    Outcome put(const SiteUpload& oUpload, SiteFile& oPut) override;
    Outcome write(const std::string& cPath, const std::string& cText) override;
    bool logsInAlone() const override { return true; }
    Outcome logIn() override;

private:
    std::vector<std::string> commandsOf(Verb nVerb, const std::string& cPath,
                                        const std::string& cTo) const override;
    Outcome command(const std::string& cWhat, const std::vector<std::string>& aCommands) override;
    // aReplies: the replies to them.
    Outcome command(const std::string& cWhat, const std::vector<std::string>& aCommands,
                    std::vector<FtpReply>& aReplies);
    // The upload went in, but under a name of the server's choosing.
    Outcome renamedByServer(const SiteUpload& oUpload, const std::string& cLeaf);

    // The replace protocol's steps over _Connection.
    FtpChannel _Channel;
};

}  // namespace ftpdeploy
