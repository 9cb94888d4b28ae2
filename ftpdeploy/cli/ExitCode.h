#pragma once

namespace ftpdeploy {

// The exit status of a run; each has one closing line that says it.
enum ExitCode : int {
    Published = 0,     // every file is on the server
    UsageError = 2,    // the arguments or the source folder
    Unreachable = 3,   // the host cannot be reached or keeps dropping the connection
    LoginRefused = 4,  // the server refused the user name or the password
    TlsFailure = 5,    // certificate rejected, handshake failed
    WriteFailure = 6,  // a folder or file could not be written; the rest was tried
    DestinationLocked = 7,  // another run held the lock on the destination for the whole wait
};

}  // namespace ftpdeploy
