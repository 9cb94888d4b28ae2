#pragma once

#include <memory>
#include <string>

#include "base/Console.h"
#include "remote/FtpConnection.h"
#include "remote/FtpFeatures.h"
#include "remote/FtpSite.h"

namespace ftpdeploy {

// The way to one FTP server: the first login, what the server offers, and
// the sites of a destination over it and over further logins. TLS is
// required unless the host allows plain FTP; then a server that refuses
// AUTH TLS before the login is logged in to without it, with a warning.
class FtpTransport {
public:
    FtpTransport(ConnectionSettings oSettings, Console& oConsole);

    // The first login; Failure::NoTls when TLS is required and refused.
    Outcome open();
    bool tls() const { return _Settings._Tls; }
    bool setsTimes() const { return _Features.setsTimes(); }
    bool lists() const { return _Features.listsMachineReadable(); }
    // The folder the login ended in.
    const std::string& entryPath() const;

    // The site over the first login, once; then sites over logins of their own.
    std::unique_ptr<RemoteSite> site(const SiteSettings& oSettings);

private:
    ConnectionSettings _Settings;
    Console& _Console;
    std::unique_ptr<FtpConnection> _First;
    FtpFeatures _Features;
};

}  // namespace ftpdeploy
