#include "remote/SshAgent.h"

namespace ftpdeploy {

// libssh2 looks for Pageant's window and OpenSSH's agent pipe itself, and
// fails at once when neither is there; it does not tell the key types.
SshAgent SshAgent::find(int /*nSeconds*/) {
    SshAgent oAgent;
    oAgent._Usable = true;
    oAgent._Name = "the agent (Pageant or OpenSSH's agent)";
    return oAgent;
}

}  // namespace ftpdeploy
