#include "remote/SshKeyFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/LocalPath.h"
#include "remote/CurlFiles.h"
#include "remote/HostKey.h"

namespace ftpdeploy {

namespace {

// A key file is a few KiB; more is no key.
constexpr std::size_t nReadLimit = 256 * 1024;

// One string of SSH's wire form at nAt, moving nAt past it; false when cut short.
bool wireString(const std::string& cData, std::size_t& nAt, std::string& cValue) {
    if (cData.size() < nAt + 4) {
        return false;
    }
    std::size_t nLength = 0;
    for (int nByte = 0; nByte < 4; ++nByte) {
        nLength = (nLength << 8) | static_cast<unsigned char>(cData[nAt + nByte]);
    }
    nAt += 4;
    if (nLength > cData.size() - nAt) {
        return false;
    }
    cValue = cData.substr(nAt, nLength);
    nAt += nLength;
    return true;
}

std::string between(const std::string& cText, const std::string& cBegin, const std::string& cEnd) {
    std::size_t nStart = cText.find(cBegin);
    std::size_t nStop = cText.find(cEnd);
    if (nStart == std::string::npos || nStop == std::string::npos || nStop < nStart) {
        return std::string();
    }
    return cText.substr(nStart + cBegin.size(), nStop - nStart - cBegin.size());
}

}  // namespace

const std::vector<std::string>& SshKeyFile::defaultNames() {
    // OpenSSH 9.2's order (readconf.c, fill_default_options).
    static const std::vector<std::string> aNames{"id_rsa",     "id_ecdsa",      "id_ecdsa_sk",
                                                 "id_ed25519", "id_ed25519_sk", "id_xmss",
                                                 "id_dsa"};
    return aNames;
}

SshKeyFile SshKeyFile::read(const std::string& cPath) {
    std::ifstream oFile(LocalPath::of(cPath), std::ios::binary);
    if (!oFile) {
        SshKeyFile oKey;
        oKey._Path = cPath;
        oKey._Problem = std::string("cannot be read: ") + std::strerror(errno);
        return oKey;
    }
    std::string cText;
    cText.resize(nReadLimit + 1);
    oFile.read(cText.data(), static_cast<std::streamsize>(cText.size()));
    cText.resize(static_cast<std::size_t>(oFile.gcount()));
    if (oFile.bad()) {
        SshKeyFile oKey;
        oKey._Path = cPath;
        oKey._Problem = "cannot be read";
        return oKey;
    }
    SshKeyFile oKey = parse(cPath, cText);
    std::string cError;
    if (!CurlFiles::keyFileName(cPath, oKey._OpenName, cError) && oKey._Problem.empty()) {
        oKey._Problem = cError;
    }
    return oKey;
}

SshKeyFile SshKeyFile::parse(const std::string& cPath, const std::string& cText) {
    SshKeyFile oKey;
    oKey._Path = cPath;
    const std::string cOpenSsh = "-----BEGIN OPENSSH PRIVATE KEY-----";
    if (cText.size() > nReadLimit) {
        oKey._Problem = "is no private key (larger than any key file)";
    } else if (cText.find(cOpenSsh) != std::string::npos) {
        std::string cData =
            HostKey::fromBase64(between(cText, cOpenSsh, "-----END OPENSSH PRIVATE KEY-----"));
        const std::string cMagic("openssh-key-v1\0", 15);
        std::size_t nAt = cMagic.size();
        std::string cCipher;
        std::string cKdf;
        std::string cKdfOptions;
        std::string cPublic;
        bool bRead = cData.compare(0, cMagic.size(), cMagic) == 0 &&
                     wireString(cData, nAt, cCipher) && wireString(cData, nAt, cKdf) &&
                     wireString(cData, nAt, cKdfOptions) && cData.size() >= nAt + 4;
        nAt += 4;  // the number of keys, always 1
        if (!bRead || !wireString(cData, nAt, cPublic)) {
            oKey._Problem = "is no private key in OpenSSH's form it claims to be";
        } else {
            oKey._Encrypted = cCipher != "none";
            std::string cType = HostKey(cPublic).type();
            oKey._Type = cType == "unknown" ? std::string() : cType;
        }
    } else if (cText.find("-----BEGIN RSA PRIVATE KEY-----") != std::string::npos) {
        oKey._Type = "ssh-rsa";
        oKey._Encrypted = cText.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
    } else if (cText.find("-----BEGIN EC PRIVATE KEY-----") != std::string::npos) {
        oKey._Type = "ecdsa";
        oKey._Encrypted = cText.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
    } else if (cText.find("-----BEGIN DSA PRIVATE KEY-----") != std::string::npos) {
        oKey._Type = "ssh-dss";
        oKey._Encrypted = cText.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
    } else if (cText.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos) {
        oKey._Encrypted = true;
    } else if (cText.find("-----BEGIN PRIVATE KEY-----") == std::string::npos) {
        oKey._Problem = "is no private key (no BEGIN ... PRIVATE KEY line)";
    }
    return oKey;
}

std::string SshKeyFile::label() const {
    return _Path + (_Type.empty() ? std::string() : " (" + _Type + ")");
}

}  // namespace ftpdeploy
