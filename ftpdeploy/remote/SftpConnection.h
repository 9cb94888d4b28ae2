#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "remote/ConnectionBudget.h"
#include "remote/CurlTransfer.h"
#include "remote/FtpConnection.h"
#include "remote/Outcome.h"
#include "remote/SshLogins.h"

namespace ftpdeploy {

// What every SFTP connection of a run shares: the settings of the FTP
// connections (the TLS ones unused, SSH is always encrypted) and the file
// of known host keys.
struct SftpSettings {
    ConnectionSettings _Connection;
    // OpenSSH's known_hosts form; a server whose key is not in it, or
    // differs from it, is refused before the password goes out.
    std::string _KnownHosts;
    // The name libssh2 opens it by (CurlFiles).
    std::string _KnownHostsName;
    // The ways to log in, in order; the passphrase of the key files.
    std::shared_ptr<const SshLogins> _Logins = std::make_shared<SshLogins>();
    std::string _Passphrase;
    // The login that worked, which later connections take at once; -1 until one did.
    std::shared_ptr<std::atomic<int>> _Chosen = std::make_shared<std::atomic<int>>(-1);
    // The connections open at once, within -parallel; none: not counted,
    // and no file goes in ranges.
    std::shared_ptr<ConnectionBudget> _Budget;
    // The size from which a file goes in ranges over further sessions; 0: never.
    std::uint64_t _RangesFrom = 0;
    // The type (libcurl's curl_khtype) of the host key a connection found
    // known, which the range sessions ask for; -1 until one did.
    std::shared_ptr<std::atomic<int>> _HostKeyType = std::make_shared<std::atomic<int>>(-1);
};

// One SSH login to the server with its SFTP channel, kept open from request
// to request by one libcurl handle and its own multi handle. The credentials
// go to libcurl as options, never into a URL. Paths are absolute; a
// connection serves one thread at a time.
class SftpConnection {
public:
    static constexpr std::uint64_t nDownloadLimit = FtpConnection::nDownloadLimit;

    explicit SftpConnection(const SftpSettings& oSettings);
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // libcurl's SFTP commands in order ("mkdir", "rename", "rm", "rmdir",
    // "mtime"); those prefixed with "*" may fail.
    Outcome commands(const std::vector<std::string>& aCommands);
    // A folder in the "ls -l" form, "." and ".." included.
    Outcome list(const std::string& cFolder, std::string& cListing);
    // Size and time of a file.
    Outcome stat(const std::string& cPath, std::optional<std::uint64_t>& nSize,
                 std::optional<std::int64_t>& nTime);
    // Sends a local file, or cText when oLocal is empty, to cPath, then runs
    // aAfter only if the transfer completed. With nOffset the file from there
    // on is appended to what cPath holds.
    Outcome upload(const std::string& cPath, const std::filesystem::path& oLocal,
                   const std::string& cText, const std::vector<std::string>& aAfter,
                   std::uint64_t nOffset = 0);
    // The bytes the last upload handed to the network.
    std::uint64_t lastSent() const { return _LastSent; }
    // A small file.
    Outcome download(const std::string& cPath, std::string& cContent);

    void watch(CurlTransfer::Watcher fWatcher) { _Transfer.watch(std::move(fWatcher)); }

    void renew() { _Fresh = true; }
    bool hasLoggedIn() const { return _LoggedIn; }
    bool overflowed() const { return _Transfer.overflowed(); }
    // The folder the login ended in (the home folder), "/" until known.
    const std::string& entryPath() const { return _EntryPath; }

    // A path as an argument of a command: in quotes, '"' and '\' escaped.
    static std::string quoted(const std::string& cPath);
    // The sftp:// URL of an absolute path; a folder's ends in "/".
    static std::string url(const HostAddress& oHost, const std::string& cPath, bool bFolder);

    // For libcurl's host key check, of a key not in the known hosts file
    // (bChanged: another key is known for the host); cBlob the server's key.
    void refuseKey(bool bChanged, const std::string& cBlob);
    // The host key, of libcurl's type nType, is the known one.
    void keyKnown(int nType) { _Settings._HostKeyType->store(nType); }
    const SftpSettings& settings() const { return _Settings; }
    // One of libcurl's lines about the request under way.
    void hear(const std::string& cLine);
    // libcurl opened the connection's socket.
    void opened(std::uintptr_t nSocket) { _Socket = nSocket; }

private:
    void prepare(const std::string& cUrl);
    void setUp(const std::string& cUrl);
    // Tries the logins in order, each on a fresh connection, until one works.
    Outcome login();
    Outcome perform();

    SftpSettings _Settings;
    void* _Curl;
    void* _Multi;
    std::string _ErrorText;
    // Why the host key was refused, "" while it was not.
    std::string _KeyRefusal;
    CurlTransfer _Transfer;
    bool _Fresh = false;
    // Counted in the budget, from the first request on.
    bool _Counted = false;
    bool _LoggedIn = false;
    // The login this connection uses, -1 while none worked.
    int _Login = -1;
    // Why no login worked, for the requests that follow.
    Outcome _Refused;
    // libcurl's lines of the login under way.
    std::vector<std::string> _Heard;
    bool _Hearing = false;
    std::string _EntryPath = "/";
    std::uint64_t _LastSent = 0;
    // The socket of the open connection, which drive() waits on.
    std::optional<std::uintptr_t> _Socket;
};

}  // namespace ftpdeploy
