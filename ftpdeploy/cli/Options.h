#pragma once

#include <string>

#include "base/HostAddress.h"
#include "local/SkipRule.h"

namespace ftpdeploy {

// What one run publishes, and how.
struct Options {
    std::string _Source;
    std::string _Dest;
    HostAddress _Host;
    std::string _User;
    std::string _Password;
    SkipRule _Skip;
    int _Parallel = 4;
    bool _WhatIf = false;
    // Files that left the source stay on the server.
    bool _Keep = false;
    // The FTP dialogue on standard output, the password masked.
    bool _Verbose = false;
    // A CA bundle that replaces the system's trust store; verification stays on.
    std::string _CaFile;
    // A folder of CAs (SSL_CERT_DIR) beside or instead of the bundle.
    std::string _CaFolder;
    // SSH host keys to trust instead of the user's ~/.ssh/known_hosts.
    std::string _KnownHosts;
    // SFTP: the one key file to log in with instead of ~/.ssh's defaults.
    std::string _Identity;
    // SFTP: the passphrase of encrypted key files (FTPDEPLOY_KEY_PASSPHRASE).
    std::string _Passphrase;
    // Pause before the second try; the third waits twice as long.
    int _RetryPauseMs = 1000;
    // How long to wait for another run's lock on the destination.
    int _LockWaitSeconds = 60;
    // The age by the server's clock after which a lock counts as left over.
    int _LockAgeSeconds = 2 * 60 * 60;
    // The unit of every wait on the server: connecting, replies, the
    // grace and minimum rate of a transfer, the deadline of small requests.
    int _TimeoutSeconds = 30;
};

}  // namespace ftpdeploy
