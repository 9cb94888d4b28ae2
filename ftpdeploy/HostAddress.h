#pragma once

#include <string>

namespace ftpdeploy {

// "host", "host:port", "[v6]" or "[v6]:port"; the port defaults to 21.
class HostAddress {
public:
    // False for an empty host, a bad port or a character no host name has.
    bool parse(const std::string& cText);

    const std::string& name() const { return _Name; }
    int port() const { return _Port; }
    // The authority of an ftp:// URL.
    std::string urlAuthority() const;
    // For messages: host:port.
    std::string display() const;

private:
    std::string _Name;
    int _Port = 21;
};

}  // namespace ftpdeploy
