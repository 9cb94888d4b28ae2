#pragma once

#include <memory>
#include <string>

#include "base/Console.h"
#include "remote/FtpConnection.h"
#include "remote/FtpFeatures.h"
#include "remote/FtpSite.h"
#include "remote/Transport.h"

namespace ftpdeploy {

// The way to one FTP server. TLS is required unless the host allows plain
// FTP; then a server that refuses AUTH TLS before the login is logged in to
// without it, with a warning.
class FtpTransport : public Transport {
public:
    FtpTransport(ConnectionSettings oSettings, Console& oConsole);

    std::string unusable() const override { return std::string(); }
    // Failure::NoTls when TLS is required and refused.
    Outcome open() override;
    std::string securedLine() const override;
    std::string trustFailure() const override { return "TLS failure with "; }
    bool lists() const override { return _Features.listsMachineReadable(); }
    bool listsOne() const override { return _Features.has("MLST"); }
    bool setsTimes() const override { return _Features.setsTimes(); }
    std::string timesCommand() const override { return "MFMT"; }
    std::unique_ptr<RemoteSite> site(const SiteSettings& oSettings) override;

    bool tls() const { return _Settings._Tls; }

private:
    ConnectionSettings _Settings;
    Console& _Console;
    std::unique_ptr<FtpConnection> _First;
    FtpFeatures _Features;
};

}  // namespace ftpdeploy
