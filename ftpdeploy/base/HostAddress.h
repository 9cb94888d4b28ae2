#pragma once

#include <string>

namespace ftpdeploy {

// How the connections to a host are protected.
enum class Security {
    ExplicitTls,   // AUTH TLS on the FTP port, required
    ImplicitTls,   // TLS from the first byte (ftps://), required
    PlainAllowed,  // TLS when the server offers it, else plain FTP with a warning
    Ssh,           // SFTP (sftp://, port 22): SSH is always encrypted
};

// "[SCHEME://]HOST[:PORT]" with HOST a name, an IPv4 address, "[v6]" or a bare
// IPv6 address without a port. SCHEME: ftpes (the default, explicit TLS),
// ftps (implicit TLS, port 990 by default), ftp (plain FTP allowed) or
// sftp (SFTP over SSH, port 22 by default). A
// loopback host given without a scheme allows plain FTP.
class HostAddress {
public:
    // False for an unknown scheme, an empty host, a bad port or a character
    // no host name has; cError then says which, without the text itself.
    bool parse(const std::string& cText, std::string& cError);
    bool parse(const std::string& cText);

    const std::string& name() const { return _Name; }
    int port() const { return _Port; }
    Security security() const { return _Security; }
    // 127.0.0.0/8, ::1 or localhost, judged from the text alone.
    bool loopback() const { return _Loopback; }
    // Plain FTP is allowed for the loopback text alone, without a scheme:
    // then only to a loopback address, as the connection finds it (a name,
    // and a text such as 127.0.0.08 that the resolver takes for one, may
    // lead elsewhere).
    bool plainOnlyToLoopback() const { return _Security == Security::PlainAllowed && !_Scheme; }
    // A numeric address as libcurl gives it (CURLINFO_PRIMARY_IP) is one of
    // 127.0.0.0/8, ::1 or ::ffff:127.0.0.0/104.
    static bool isLoopbackAddress(const std::string& cAddress);
    // SFTP rather than FTP.
    bool ssh() const { return _Security == Security::Ssh; }
    // The scheme of the URLs libcurl gets: "sftp" for SFTP, "ftps" for
    // implicit TLS, else "ftp".
    std::string urlScheme() const;
    // The authority of the URL.
    std::string urlAuthority() const;
    // For messages: host:port.
    std::string display() const;

private:
    std::string _Name;
    int _Port = 21;
    Security _Security = Security::ExplicitTls;
    bool _Loopback = false;
    bool _Scheme = false;
};

}  // namespace ftpdeploy
