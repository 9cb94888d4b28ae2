#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/HostAddress.h"
#include "base/TransferPace.h"
#include "remote/ConnectionBudget.h"
#include "remote/CurlTransfer.h"
#include "remote/Outcome.h"
#include "remote/QuickAck.h"
#include "remote/ReplyReader.h"

namespace ftpdeploy {

// What every connection of a run shares.
struct ConnectionSettings {
    HostAddress _Host;
    std::string _User;
    std::string _Password;
    std::string _CaFile;
    // Its bytes, where libcurl cannot open it by its name (CurlFiles).
    std::shared_ptr<const std::string> _CaBundle;
    // A folder of CA certificates (hashed names), as SSL_CERT_DIR gives.
    std::string _CaFolder;
    // TLS on the control and the data connections: AUTH TLS, or from the
    // start for implicit TLS. Off only after a host that allows plain FTP
    // refused AUTH TLS.
    bool _Tls = true;
    // TLS 1.2 at most: servers that require the data connections to reuse
    // the control connection's TLS session (vsftpd, ProFTPD) refuse them
    // under TLS 1.3, since libcurl 7.88 resumes a data connection from the
    // session of the data connection before it. Off only for a server that
    // speaks nothing older than TLS 1.3.
    std::shared_ptr<std::atomic<bool>> _OnlyTls12 = std::make_shared<std::atomic<bool>>(true);
    // Some connection of the run has logged in: the credentials are good, and
    // a login refused later is a server that counts too many connections.
    std::shared_ptr<std::atomic<bool>> _LoginProven = std::make_shared<std::atomic<bool>>(false);
    // The server takes no LIST -a (it takes -a for a name), as one
    // connection learnt: the others do not ask again.
    std::shared_ptr<std::atomic<bool>> _ListAllRefused = std::make_shared<std::atomic<bool>>(false);
    // Told once when that happens.
    std::function<void(const std::string&)> _Note;
    // -verbose: each command and reply as it goes, the password masked.
    std::function<void(const std::string&)> _Dialogue;
    // The unit of every wait (-timeout), see TransferPace.
    int _TimeoutSeconds = 30;
    // FTP's connections open at once, within -parallel (SFTP's are counted in
    // SftpSettings); none: not counted, and no file goes in ranges.
    std::shared_ptr<ConnectionBudget> _Budget;
    // The size from which a file goes in ranges over further logins; 0: never.
    std::uint64_t _RangesFrom = 0;
    // Whether the server writes an upload from where REST says without
    // truncating, as the run learnt it once: -1 not yet known, 0 no, 1 yes.
    std::shared_ptr<std::atomic<int>> _WritesAtOffset = std::make_shared<std::atomic<int>>(-1);
};

// One login to the server, kept open from request to request by one libcurl
// handle and its own multi handle. The credentials go to libcurl as options,
// never into a URL. Paths are absolute; a connection serves one thread at a
// time.
class FtpConnection {
public:
    // No state file or listing is larger; such a download fails for good.
    static constexpr std::uint64_t nDownloadLimit = 64 * 1024 * 1024;

    explicit FtpConnection(const ConnectionSettings& oSettings);
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Raw commands in order; those prefixed with "*" may fail. aReplies gets
    // the replies to them, as far as they were sent.
    Outcome commands(const std::vector<std::string>& aCommands, std::vector<FtpReply>& aReplies);
    // The login alone: USER, PASS, PWD and nothing after them.
    Outcome logIn();
    // MLSD of a folder.
    Outcome list(const std::string& cFolder, std::string& cListing);
    // LIST of a folder, with -a (dot names too) when bAll.
    Outcome listLong(const std::string& cFolder, bool bAll, std::string& cListing);
    // NLST -a of a folder: the names in it, dot names included, but for
    // "." and "..".
    Outcome names(const std::string& cFolder, std::vector<std::string>& aNames);
    // SIZE and MDTM of a file; each absent when the server does not tell.
    Outcome stat(const std::string& cPath, std::optional<std::uint64_t>& nSize,
                 std::optional<std::int64_t>& nTime);
    // Sends a local file, or cText when oLocal is empty, to cPath, then runs
    // aAfter (POSTQUOTE) only if the transfer completed. With nOffset the
    // file from there on is appended (APPE) to what cPath holds.
    Outcome upload(const std::string& cPath, const std::filesystem::path& oLocal,
                   const std::string& cText, const std::vector<std::string>& aAfter,
                   std::vector<FtpReply>& aReplies, std::uint64_t nOffset = 0);
    // nLength bytes of oLocal from nOffset on (or cText whole, where oLocal
    // is empty) into the same offset of cPath: "REST nOffset" right before
    // STOR (from 0 a plain STOR); the server must neither truncate nor append.
    Outcome uploadAt(const std::string& cPath, const std::filesystem::path& oLocal,
                     const std::string& cText, std::uint64_t nOffset, std::uint64_t nLength);
    // The bytes the last upload handed to the network.
    std::uint64_t lastSent() const { return _LastSent; }
    // A small text file.
    Outcome download(const std::string& cPath, std::string& cContent);

    using Watcher = CurlTransfer::Watcher;
    void watch(Watcher fWatcher) { _Transfer.watch(std::move(fWatcher)); }

    // The next request opens a new connection.
    void renew() { _Fresh = true; }
    // Some request has logged in.
    bool hasLoggedIn() const { return _LoggedIn; }
    // What every connection of the run learns of the server's LIST.
    std::atomic<bool>& listAllRefused() { return *_Settings._ListAllRefused; }
    // The last request stopped at nDownloadLimit.
    bool overflowed() const { return _Transfer.overflowed(); }
    // The folder the login ended in, "/" until known.
    const std::string& entryPath() const { return _EntryPath; }
    // The address the last request was connected to (CURLINFO_PRIMARY_IP).
    const std::string& peer() const { return _Peer; }
    // Why plain FTP may not go to cPeer, for a host allowed plain FTP only to loopback.
    static std::string notLoopback(const std::string& cPeer);
    // What this connection was made with, and learnt since (TLS or not).
    const ConnectionSettings& settings() const { return _Settings; }

private:
    void prepare(const std::string& cUrl);
    // A folder's listing by cCommand over a data connection.
    Outcome listing(const std::string& cFolder, const char* cCommand, std::string& cText);
    Outcome perform(std::size_t nOwnCommands, std::vector<FtpReply>* pReplies);
    // The upload set up on the handle, of nExpected bytes, and its replies.
    Outcome sendData(std::uint64_t nExpected, std::size_t nOwnCommands,
                     std::vector<FtpReply>* pReplies);
    // The request's connection came to TLS, by AUTH TLS or from the start.
    bool tlsWasAgreed() const;
    // Back to the start of the request, to send it once more.
    void rewind();
    static std::size_t onHeader(char* cData, std::size_t nSize, std::size_t nCount, void* pSelf);

    ConnectionSettings _Settings;
    void* _Curl;
    void* _Multi;
    std::string _ErrorText;
    ReplyReader _Replies;
    CurlTransfer _Transfer;
    QuickAck _QuickAck;
    // Plain FTP to a host allowed it only on loopback: each reply, the
    // greeting first, is read only from a loopback address, so USER never
    // goes out in the clear to another.
    bool _LoopbackOnly = false;
    // An upload's data connection opened (125, 150): the next final reply is the one after its data.
    bool _Uploading = false;
    bool _DataOpened = false;
    std::string _RefusedPeer;
    std::string _Peer;
    bool _Fresh = false;
    // Counted in the budget, from the first request on.
    bool _Counted = false;
    bool _LoggedIn = false;
    std::string _EntryPath = "/";
    std::uint64_t _LastSent = 0;
};

}  // namespace ftpdeploy
