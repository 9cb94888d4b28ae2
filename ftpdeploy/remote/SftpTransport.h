#pragma once

#include <memory>
#include <string>

#include "remote/RemoteSite.h"
#include "remote/SftpConnection.h"
#include "remote/SiteSettings.h"

namespace ftpdeploy {

// The way to one SFTP server: the first login, which checks the host key
// against the known hosts file, and the sites of a destination over it and
// over further logins.
class SftpTransport {
public:
    explicit SftpTransport(SftpSettings oSettings);

    // This build's libcurl speaks SFTP.
    static bool available();
    // OpenSSH's file of the user's known host keys, "" without a home folder.
    static std::string userKnownHosts();

    // The first login; Failure::Tls for a host key that is not known.
    Outcome open();
    // The folder the login ended in.
    const std::string& entryPath() const;

    // The site over the first login, once; then sites over logins of their own.
    std::unique_ptr<RemoteSite> site(const SiteSettings& oSettings);

private:
    SftpSettings _Settings;
    std::unique_ptr<SftpConnection> _First;
};

}  // namespace ftpdeploy
