#pragma once

#include <memory>
#include <string>

#include "remote/RemoteSite.h"
#include "remote/SftpConnection.h"
#include "remote/SiteSettings.h"
#include "remote/Transport.h"

namespace ftpdeploy {

// The way to one SFTP server: the first login checks the host key against
// the known hosts file. Its server sets the times it is given (mtime) and
// lists in the "ls -l" form.
class SftpTransport : public Transport {
public:
    // cIdentity: the key file asked for, "" for the default ones;
    // cKnownHostsError: why the known hosts file cannot be handed on, "" when it can.
    SftpTransport(SftpSettings oSettings, std::string cIdentity, std::string cKnownHostsError);

    // This build's libcurl speaks SFTP.
    static bool available();
    // OpenSSH's file of the user's known host keys, "" without a home folder.
    static std::string userKnownHosts();

    std::string unusable() const override;
    // Failure::Tls for a host key that is not known.
    Outcome open() override;
    std::string securedLine() const override { return "connected over SSH, host key verified"; }
    std::string trustFailure() const override { return "host key check failed for "; }
    bool lists() const override { return false; }
    bool setsTimes() const override { return true; }
    std::string timesCommand() const override { return "mtime"; }
    std::unique_ptr<RemoteSite> site(const SiteSettings& oSettings) override;

private:
    SftpSettings _Settings;
    std::string _Identity;
    std::string _KnownHostsError;
    std::unique_ptr<SftpConnection> _First;
};

}  // namespace ftpdeploy
