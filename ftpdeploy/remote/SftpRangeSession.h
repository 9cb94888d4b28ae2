#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "remote/Outcome.h"
#include "remote/SftpConnection.h"

namespace ftpdeploy {

// One SSH session of libssh2's own, beside the run's libcurl connections,
// that writes ranges of one file into a temporary that already exists: the
// same host key check against the known hosts file (a key of another type
// or not known ends it before the login), the login that worked for the
// run's first connection, then the file opened for writing without append
// or truncation. Every call is bounded by twice the -timeout.
class SftpRangeSession {
public:
    // Told of each confirmed piece; false stops the write.
    using Confirmed = std::function<bool(std::uint64_t)>;

    explicit SftpRangeSession(const SftpSettings& oSettings);
    ~SftpRangeSession();
    SftpRangeSession(const SftpRangeSession&) = delete;
    SftpRangeSession& operator=(const SftpRangeSession&) = delete;

    // Connects, checks the host key, logs in and opens cPath.
    Outcome open(const std::string& cPath);
    // nLength bytes of oLocal from nOffset on to the same offset of the
    // open file; fnConfirmed is told of each piece the server confirmed.
    Outcome write(const std::filesystem::path& oLocal, std::uint64_t nOffset,
                  std::uint64_t nLength, const Confirmed& fnConfirmed);
    // Closes the file (the server confirms the writes) and the session.
    Outcome close();
    // From another thread: ends a call that waits for the server at once
    // (its socket shut down), for a stop signal.
    void interrupt();

private:
    Outcome failed(Failure nFailure, const std::string& cWhat);
    Outcome checkHostKey();
    bool logIn();
    void drop();

    const SftpSettings& _Settings;
    // Guards the socket between interrupt() and drop().
    std::mutex _SocketLock;
    std::uintptr_t _Socket = 0;
    bool _Connected = false;
    bool _Interrupted = false;
    void* _Session = nullptr;
    void* _Sftp = nullptr;
    void* _File = nullptr;
};

}  // namespace ftpdeploy
