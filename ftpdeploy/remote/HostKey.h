#pragma once

#include <string>

namespace ftpdeploy {

// An SSH server's public key as the server sends it (the key blob), named as
// OpenSSH names it: its type and "SHA256:" with the digest in base64
// without padding, as ssh-keygen -l prints it.
class HostKey {
public:
    explicit HostKey(std::string cBlob) : _Blob(std::move(cBlob)) {}

    // The type the blob starts with ("ssh-ed25519"); "unknown" if unreadable.
    std::string type() const;
    std::string fingerprint() const;

    static std::string base64(const std::string& cData, bool bPadding);
    // The bytes of base64 text; what is not of the alphabet is passed over.
    static std::string fromBase64(const std::string& cText);

private:
    std::string _Blob;
};

}  // namespace ftpdeploy
