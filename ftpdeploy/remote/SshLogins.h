#pragma once

#include <string>
#include <vector>

#include "remote/SshAgent.h"
#include "remote/SshKeyFile.h"

namespace ftpdeploy {

// One way of logging in over SSH, tried on a connection of its own, since
// libcurl would try the ways of one connection in an order of its own (the
// key file, the password, the agent).
struct SshLogin {
    bool _Agent = false;
    // The key file; "" when the login is not by a file.
    SshKeyFile _Key;
    bool _Password = false;
};

// The SSH logins of a run in the order OpenSSH's users expect: the agent's
// keys, then the key files (the one given, or the defaults in ~/.ssh that
// exist), then the password, only when it is not empty. What was not worth
// a try (an encrypted key without a passphrase, a file that cannot be read)
// is kept to be told when no login works.
class SshLogins {
public:
    SshLogins() = default;
    SshLogins(SshAgent oAgent, const std::vector<SshKeyFile>& aKeys, bool bPassphrase,
              bool bPassword);

    // The defaults of OpenSSH in oFolder (~/.ssh) that exist, in its order.
    static std::vector<SshKeyFile> defaultKeys(const std::string& cFolder);

    const std::vector<SshLogin>& attempts() const { return _Attempts; }
    // Whether the server takes the login, from its list of methods
    // ("publickey,password"); true while the list is not known.
    static bool offered(const SshLogin& oLogin, const std::string& cMethods);
    // Why a login failed, from libcurl's lines of the attempt.
    std::string explain(const SshLogin& oLogin, const std::vector<std::string>& aLines,
                        const std::string& cMethods) const;
    // What was tried and why each failed, for the refused login's line.
    std::string report(const std::vector<std::string>& aExplained) const;

private:
    std::string typesOfAgent() const;

    SshAgent _Agent;
    std::vector<SshLogin> _Attempts;
    // What was not tried, each with its reason.
    std::vector<std::string> _NotTried;
};

}  // namespace ftpdeploy
