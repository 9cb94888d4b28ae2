/*
 * Splits the text of a server address into host and port, and joins the two again for URLs and
 * messages. Brackets and the number of colons decide which form parse reads: bracketed IPv6, bare
 * IPv6, or a name with an optional port. It works on local copies and stores them only once the
 * checks have passed, so a refused text leaves the earlier values in place.
 */
#include "HostAddress.h"

#include <algorithm>

#include "AsciiText.h"

namespace ftpdeploy {

namespace {

bool isNameCharacter(unsigned char nChar) {
    // Bytes above ASCII belong to international names, which libcurl converts.
    return (nChar >= 'a' && nChar <= 'z') || (nChar >= 'A' && nChar <= 'Z') ||
           (nChar >= '0' && nChar <= '9') || nChar == '.' || nChar == '-' || nChar == '_' ||
           nChar >= 0x80;
}

bool isV6Character(unsigned char nChar) {
    return (nChar >= '0' && nChar <= '9') || (nChar >= 'a' && nChar <= 'f') ||
           (nChar >= 'A' && nChar <= 'F') || nChar == ':' || nChar == '.';
}

// More than five characters fail before the number is read, so "000021" is refused. nPort changes
// only on success, which lets the caller preset the default.
bool parsePort(const std::string& cText, int& nPort) {
    std::uint64_t nValue = 0;
    if (cText.size() > 5 || !AsciiText::parseNumber(cText, nValue) || nValue < 1 ||
        nValue > 65535) {
        return false;
    }
    nPort = static_cast<int>(nValue);
    return true;
}

}  // namespace

bool HostAddress::parse(const std::string& cText) {
    std::string cName;
    int nPort = 21;
    if (!cText.empty() && cText.front() == '[') {
        std::size_t nClose = cText.find(']');
        if (nClose == std::string::npos) {
            return false;
        }
        cName = cText.substr(1, nClose - 1);
        std::string cRest = cText.substr(nClose + 1);
        if (!cRest.empty() && (cRest.front() != ':' || !parsePort(cRest.substr(1), nPort))) {
            return false;
        }
        if (cName.empty() || !std::all_of(cName.begin(), cName.end(), [](unsigned char nChar) {
                return isV6Character(nChar);
            })) {
            return false;
        }
    } else {
        // First and last colon differ only when there are at least two: "::1" is taken whole,
        // while "host:2121" is split at its one colon.
        std::size_t nColon = cText.rfind(':');
        if (nColon != std::string::npos && cText.find(':') != nColon) {
            // A bare IPv6 address carries no port.
            cName = cText;
            if (!std::all_of(cName.begin(), cName.end(), [](unsigned char nChar) {
                    return isV6Character(nChar);
                })) {
                return false;
            }
        } else {
            cName = cText.substr(0, nColon);
            if (nColon != std::string::npos && !parsePort(cText.substr(nColon + 1), nPort)) {
                return false;
            }
            if (cName.empty() || !std::all_of(cName.begin(), cName.end(), [](unsigned char nChar) {
                    return isNameCharacter(nChar);
                })) {
                return false;
            }
        }
    }
    _Name = cName;
    _Port = nPort;
    return true;
}

// parse strips the brackets of an IPv6 address; without them the port would run into it. "::1"
// with port 21 gives "[::1]:21".
std::string HostAddress::urlAuthority() const {
    std::string cHost = _Name.find(':') != std::string::npos ? "[" + _Name + "]" : _Name;
    return cHost + ":" + std::to_string(_Port);
}

std::string HostAddress::display() const {
    return urlAuthority();
}

}  // namespace ftpdeploy
