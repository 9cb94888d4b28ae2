/*
 * Opens the run's first FTP connection and settles how it is secured: TLS first, plain FTP only
 * where the host allows it and the server offers no TLS, TLS 1.3 once a handshake held to TLS 1.2
 * has failed. Each such change replaces the connection and sends FEAT again on the new one. open()
 * has to come before site(), which hands on the connection and the settings that open() arrived
 * at.
 */
#include "remote/FtpTransport.h"

namespace ftpdeploy {

FtpTransport::FtpTransport(ConnectionSettings oSettings, Console& oConsole)
    : _Settings(std::move(oSettings)), _Console(oConsole) {
    // Overrides what the caller set; only the plain fallback in open() clears it, so securedLine()
    // and tls() report what was settled.
    _Settings._Tls = true;
}

Outcome FtpTransport::open() {
    _First = std::make_unique<FtpConnection>(_Settings);
    std::vector<FtpReply> aReplies;
    // The star lets the server refuse FEAT without that counting as a failed connection.
    Outcome oOutcome = _First->commands({"*FEAT"}, aReplies);
    bool bPlainAllowed = _Settings._Host.security() == Security::PlainAllowed;
    if (oOutcome.failure() == Failure::NoTls && bPlainAllowed &&
        _Settings._Host.plainOnlyToLoopback() && !HostAddress::isLoopbackAddress(_First->peer())) {
        // The loopback text led elsewhere: TLS is required there.
        oOutcome = oOutcome.as(Failure::NoTls, oOutcome.message() + "; " +
                                                   FtpConnection::notLoopback(_First->peer()));
    } else if (oOutcome.failure() == Failure::NoTls && bPlainAllowed) {
        // AUTH TLS was refused before USER: only then may the login go plain.
        _Console.line("warning: " + _Settings._Host.display() +
                      " offers no TLS: the password and the files cross the network unencrypted");
        _Settings._Tls = false;
        _First = std::make_unique<FtpConnection>(_Settings);
        oOutcome = _First->commands({"*FEAT"}, aReplies);
    }
    if (oOutcome.handshakeFailed() && _Settings._OnlyTls12->load()) {
        // Perhaps a server of TLS 1.3 alone: once more with it, and the run keeps to it.
        _Settings._OnlyTls12->store(false);
        _First = std::make_unique<FtpConnection>(_Settings);
        Outcome oAgain = _First->commands({"*FEAT"}, aReplies);
        if (oAgain.ok()) {
            _Console.line("note: " + _Settings._Host.display() +
                          " takes no TLS 1.2: going on with TLS 1.3");
            oOutcome = oAgain;
        } else {
            // Both tries failed: the limit is put back, and the first failure is the one returned,
            // although _First now holds the second connection.
            _Settings._OnlyTls12->store(true);
        }
    }
    if (oOutcome.ok() && !aReplies.empty()) {
        _Features.read(aReplies.back());
    }
    _EntryPath = _First->entryPath();
    return oOutcome;
}

std::string FtpTransport::securedLine() const {
    return _Settings._Tls ? "connected over TLS, server certificate verified" : std::string();
}

std::unique_ptr<RemoteSite> FtpTransport::site(const SiteSettings& oSettings) {
    return siteOver<FtpSite>(_First, _Settings, oSettings);
}

}  // namespace ftpdeploy
