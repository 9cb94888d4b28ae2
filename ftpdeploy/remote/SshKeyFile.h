#pragma once

#include <string>
#include <vector>

namespace ftpdeploy {

// A private key file as an SSH login would use it: whether it can be read,
// its key type and whether a passphrase protects it, learnt from the file
// alone (OpenSSH's own form and the PEM forms), before libssh2 tries it.
class SshKeyFile {
public:
    // Reads at most a few hundred KiB of cPath; a file that is no key says so.
    static SshKeyFile read(const std::string& cPath);
    // The same, from the file's text.
    static SshKeyFile parse(const std::string& cPath, const std::string& cText);

    // OpenSSH's default identity files, in the order ssh tries them.
    static const std::vector<std::string>& defaultNames();

    const std::string& path() const { return _Path; }
    // The name libssh2 opens it by (CurlFiles).
    const std::string& openName() const { return _OpenName; }
    // "" when the file is usable; else why not ("cannot be read: ...").
    const std::string& problem() const { return _Problem; }
    // "ssh-ed25519", "ssh-rsa", ...; "" when the form does not tell.
    const std::string& type() const { return _Type; }
    bool encrypted() const { return _Encrypted; }
    // libssh2 1.10 signs with RSA only as ssh-rsa (SHA-1).
    bool rsa() const { return _Type == "ssh-rsa"; }
    // "PATH (TYPE)" as the report names it.
    std::string label() const;

private:
    std::string _Path;
    std::string _OpenName;
    std::string _Problem;
    std::string _Type;
    bool _Encrypted = false;
};

}  // namespace ftpdeploy
