#pragma once

#include <string>
#include <vector>

namespace ftpdeploy {

// The user's SSH agent as libssh2 reaches it: on POSIX the socket of
// SSH_AUTH_SOCK, asked for its keys here first, within a bound, so that a
// dead or silent agent is told and skipped rather than waited for; on
// Windows Pageant or OpenSSH's agent, which libssh2 finds itself.
struct SshAgent {
    // An agent worth a login attempt.
    bool _Usable = false;
    // How the report names it: "the agent at /run/user/1000/ssh-agent.sock".
    std::string _Name;
    // The types of its keys, when it told them.
    std::vector<std::string> _Types;
    // Why it is not usable; "" when it is, or when there is none at all.
    std::string _Problem;

    // Seconds the agent may take to answer.
    static SshAgent find(int nSeconds);
    // The agent's answer to a request for its identities (the message
    // without its length): the key types, false when it is no such answer.
    static bool readIdentities(const std::string& cAnswer, std::vector<std::string>& aTypes);
};

}  // namespace ftpdeploy
