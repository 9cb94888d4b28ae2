/*
 * Takes a host text apart into name, port and protection, and builds the URL parts from them.
 * parse() first cuts off a scheme, which sets the protection and the default port, then reads the
 * rest as a bracketed address, a bare IPv6 address or a name with an optional port. The members
 * are written together at the end, so a failed parse keeps the earlier address. Whether the name
 * is a loopback one is judged from its spelling, with no lookup, and decides the protection when
 * no scheme was given.
 */
#include "base/HostAddress.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/AsciiText.h"

namespace ftpdeploy {

namespace {

constexpr const char* cFormWanted = "a host name or address, optionally with :port";

struct SchemeSpec {
    const char* cName;
    Security nSecurity;
    int nPort;
};

// Each scheme with its protection and the port used when the text names none.
constexpr std::array<SchemeSpec, 4> aSchemes{{
    {"ftpes", Security::ExplicitTls, 21},
    {"ftps", Security::ImplicitTls, 990},
    {"ftp", Security::PlainAllowed, 21},
    {"sftp", Security::Ssh, 22},
}};

bool isNameCharacter(unsigned char nChar) {
    // Bytes above ASCII belong to international names, which libcurl converts.
    return (nChar >= 'a' && nChar <= 'z') || (nChar >= 'A' && nChar <= 'Z') ||
           (nChar >= '0' && nChar <= '9') || nChar == '.' || nChar == '-' || nChar == '_' ||
           nChar >= 0x80;
}

// The dot lets in addresses with an IPv4 tail, such as ::ffff:127.0.0.1.
bool isV6Character(unsigned char nChar) {
    return (nChar >= '0' && nChar <= '9') || (nChar >= 'a' && nChar <= 'f') ||
           (nChar >= 'A' && nChar <= 'F') || nChar == ':' || nChar == '.';
}

// Leaves nPort alone on failure. 65535 has five digits, so a longer text is refused before it is
// read as a number.
bool parsePort(const std::string& cText, int& nPort) {
    std::uint64_t nValue = 0;
    if (cText.size() > 5 || !AsciiText::parseNumber(cText, nValue) || nValue < 1 ||
        nValue > 65535) {
        return false;
    }
    nPort = static_cast<int>(nValue);
    return true;
}

// Empty parts are kept: "a::b" at ':' gives "a", "" and "b", and an empty text gives one empty
// part.
std::vector<std::string> split(const std::string& cText, char cSeparator) {
    std::vector<std::string> aParts(1);
    for (char cChar : cText) {
        if (cChar == cSeparator) {
            aParts.emplace_back();
        } else {
            aParts.back() += cChar;
        }
    }
    return aParts;
}

// Four decimal parts, the first exactly "127". Other spellings that a
// resolver may also take for 127.x ("127.1", octal) count as remote: the
// safe side.
bool isLoopbackV4(const std::string& cName) {
    std::vector<std::string> aParts = split(cName, '.');
    if (aParts.size() != 4 || aParts[0] != "127") {
        return false;
    }
    return std::all_of(aParts.begin(), aParts.end(), [](const std::string& cPart) {
        std::uint64_t nValue = 0;
        return cPart.size() <= 3 && AsciiText::parseNumber(cPart, nValue) && nValue <= 255;
    });
}

// ::1 in any of its spellings: seven zero groups and a last group of 1.
bool isLoopbackV6(const std::string& cName) {
    std::vector<std::string> aGroups;
    std::size_t nGap = cName.find("::");
    if (nGap != std::string::npos) {
        // Searching from one further on also finds an overlapping pair, so ":::" is refused like
        // "1::2::3".
        if (cName.find("::", nGap + 1) != std::string::npos) {
            return false;
        }
        std::string cHead = cName.substr(0, nGap);
        std::string cTail = cName.substr(nGap + 2);
        std::vector<std::string> aHead;
        std::vector<std::string> aTail;
        // split() would make one empty group of an empty text, and "::1" would then fail on it.
        if (!cHead.empty()) {
            aHead = split(cHead, ':');
        }
        if (!cTail.empty()) {
            aTail = split(cTail, ':');
        }
        // "::" stands for at least one group, so at most seven may be written out.
        if (aHead.size() + aTail.size() > 7) {
            return false;
        }
        aGroups = aHead;
        // Fills the gap with zero groups: for "::1" the head is empty and the tail has one group,
        // so seven "0" come first and "1" makes the eighth.
        aGroups.resize(8 - aTail.size(), "0");
        aGroups.insert(aGroups.end(), aTail.begin(), aTail.end());
    } else {
        aGroups = split(cName, ':');
    }
    if (aGroups.size() != 8) {
        return false;
    }
    for (std::size_t nGroup = 0; nGroup < aGroups.size(); ++nGroup) {
        const std::string& cGroup = aGroups[nGroup];
        if (cGroup.empty() || cGroup.size() > 4) {
            return false;
        }
        // Without its leading zeros a zero group is empty and the last one must be "1", so "0000"
        // and "0001" match as "0" and "1" do.
        std::size_t nFirst = cGroup.find_first_not_of('0');
        std::string cValue = nFirst == std::string::npos ? "" : cGroup.substr(nFirst);
        if (cValue != (nGroup == 7 ? "1" : "")) {
            return false;
        }
    }
    return true;
}

bool isLoopback(const std::string& cName) {
    return AsciiText::lower(cName) == "localhost" || isLoopbackV4(cName) || isLoopbackV6(cName);
}

}  // namespace

// For callers that need no reason: the message is dropped.
bool HostAddress::parse(const std::string& cText) {
    std::string cError;
    return parse(cText, cError);
}

bool HostAddress::parse(const std::string& cFullText, std::string& cError) {
    // Says which part is wrong, never the value (a mistyped one may be the password).
    auto fail = [&cError](const char* cPart) {
        cError = std::string(cFormWanted) + ": " + cPart;
        return false;
    };
    cError = cFormWanted;
    std::string cText = cFullText;
    // What holds without a scheme: explicit TLS on port 21. A scheme replaces both, and a port in
    // the text then replaces the port.
    Security nSecurity = Security::ExplicitTls;
    int nPort = 21;
    bool bScheme = false;
    std::size_t nSchemeEnd = cText.find("://");
    if (nSchemeEnd != std::string::npos) {
        std::string cScheme = AsciiText::lower(cText.substr(0, nSchemeEnd));
        auto oSpec = std::find_if(aSchemes.begin(), aSchemes.end(), [&](const SchemeSpec& oSpec) {
            return cScheme == oSpec.cName;
        });
        if (oSpec == aSchemes.end()) {
            cError = "ftpes://, ftps://, ftp:// or sftp:// before the host, or no scheme";
            return false;
        }
        nSecurity = oSpec->nSecurity;
        nPort = oSpec->nPort;
        bScheme = true;
        cText = cText.substr(nSchemeEnd + 3);
    }
    // Catches "ftp:/HOST" here, since its colon would otherwise be taken for the one before a port
    // and the message would point at the wrong part.
    if (!bScheme && cText.find(":/") != std::string::npos) {
        return fail("a scheme ends in :// (as in ftpes://HOST)");
    }
    const char* cBadPort = "the part after the last colon is no port from 1 to 65535";
    const char* cBadV6 = "no IPv6 address (hexadecimal groups with colons)";
    std::string cName;
    // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:2121"
    // gives the name "::1" and port 2121.
    if (!cText.empty() && cText.front() == '[') {
        std::size_t nClose = cText.find(']');
        if (nClose == std::string::npos) {
            return fail("[ without its closing ]");
        }
        cName = cText.substr(1, nClose - 1);
        std::string cRest = cText.substr(nClose + 1);
        // Nothing after the bracket keeps the default port; anything else must be a colon and a
        // valid port.
        if (!cRest.empty() && (cRest.front() != ':' || !parsePort(cRest.substr(1), nPort))) {
            return fail(cBadPort);
        }
        if (cName.empty() || !std::all_of(cName.begin(), cName.end(), [](unsigned char nChar) {
                return isV6Character(nChar);
            })) {
            return fail(cBadV6);
        }
    } else {
        // One colon separates a port, two or more make an IPv6 address: in "host:2121" the first
        // and last colon are the same, in "::1" they are not.
        std::size_t nColon = cText.rfind(':');
        if (nColon != std::string::npos && cText.find(':') != nColon) {
            // A bare IPv6 address carries no port.
            cName = cText;
            if (!std::all_of(cName.begin(), cName.end(), [](unsigned char nChar) {
                    return isV6Character(nChar);
                })) {
                return fail(cBadV6);
            }
        } else {
            // Without a colon nColon is npos, and substr() takes the whole text.
            cName = cText.substr(0, nColon);
            if (nColon != std::string::npos && !parsePort(cText.substr(nColon + 1), nPort)) {
                return fail(cBadPort);
            }
            if (cName.empty()) {
                return fail(nColon == std::string::npos ? "no host name" : "no host name before the port");
            }
            if (!std::all_of(cName.begin(), cName.end(), [](unsigned char nChar) {
                    return isNameCharacter(nChar);
                })) {
                return fail("the host name holds a character no host name has (a blank, /, @, ...)");
            }
        }
    }
    // No check can fail from here on. A later parse() overwrites every member, so nothing of an
    // earlier address remains.
    _Name = cName;
    _Port = nPort;
    _Loopback = isLoopback(cName);
    _Scheme = bScheme;
    // Nothing but the machine itself can listen in on a loopback address.
    _Security = !bScheme && _Loopback ? Security::PlainAllowed : nSecurity;
    cError.clear();
    return true;
}

bool HostAddress::isLoopbackAddress(const std::string& cAddress) {
    const std::string cMapped = "::ffff:";
    if (AsciiText::lower(cAddress.substr(0, cMapped.size())) == cMapped) {
        return isLoopbackV4(cAddress.substr(cMapped.size()));
    }
    return isLoopbackV4(cAddress) || isLoopbackV6(cAddress);
}

// ExplicitTls and PlainAllowed both give "ftp", so the URL does not tell whether TLS is required;
// security() does.
std::string HostAddress::urlScheme() const {
    if (_Security == Security::Ssh) {
        return "sftp";
    }
    return _Security == Security::ImplicitTls ? "ftps" : "ftp";
}

// An IPv6 name is stored without brackets and gets them back here, or its colons would run into
// the port. The port is always written, even a default one.
std::string HostAddress::urlAuthority() const {
    std::string cHost = _Name.find(':') != std::string::npos ? "[" + _Name + "]" : _Name;
    return cHost + ":" + std::to_string(_Port);
}

std::string HostAddress::display() const {
    return urlAuthority();
}

}  // namespace ftpdeploy
