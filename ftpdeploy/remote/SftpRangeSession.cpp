/*
 * Writes byte ranges of a local file into an existing remote file, over an SSH session driven
 * directly through libssh2. The calls go open(), then write() for one range or several, then
 * close(). Once the socket is connected, errors pass through failed(), which takes down the whole
 * session, so the object must be opened again before further use. The login and the host key type
 * come from what a libcurl connection stored in the shared settings. interrupt() may run on
 * another thread and touches only the socket and its flags, under the lock.
 */
#include "remote/SftpRangeSession.h"

#include <curl/curl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "base/TransferPace.h"
#include "remote/TcpSocket.h"

namespace ftpdeploy {

namespace {

// As the libcurl connections: twice the -timeout for each reply.
constexpr int nReplyUnits = 2;
// What one write keeps in flight; libssh2 splits it into its own packets.
constexpr std::size_t nWindow = 2 * 1024 * 1024;
// What the close of a session that failed may wait.
constexpr long nGoneMs = 1000;

// The class keeps its handles as void pointers, so its header needs no libssh2 include; casts like
// this restore the type.
LIBSSH2_SESSION* session(void* pSession) {
    return static_cast<LIBSSH2_SESSION*>(pSession);
}

// The host key types of libssh2 for the type libcurl found and checked on
// the run's first connection, so that this session is offered the same key.
const char* keyMethods(int nType) {
    // The stored type is -1 until a connection has found its key known. That falls to the default:
    // no preference is set, and checkHostKey() alone decides.
    switch (nType) {
    case CURLKHTYPE_RSA:
        // One RSA key can sign in three ways; the SHA-2 forms come first, so they are preferred.
        return "rsa-sha2-512,rsa-sha2-256,ssh-rsa";
    case CURLKHTYPE_DSS:
        return "ssh-dss";
    case CURLKHTYPE_ECDSA:
        return "ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521";
    case CURLKHTYPE_ED25519:
        return "ssh-ed25519";
    default:
        return nullptr;
    }
}

// libssh2 numbers the key types of a session and of a known hosts entry differently, so the type
// has to be translated before checkHostKey() can put it into its mask.
int keyBit(int nType) {
    switch (nType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
        return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

// libcurl starts libssh2 in its global start; the count makes a second start harmless.
void startLibrary() {
    // libssh2_init() is not thread-safe; the flag lets sessions created on several threads start
    // it just once.
    static std::once_flag oStarted;
    std::call_once(oStarted, [] { libssh2_init(0); });
}

}  // namespace

// _Settings is a reference, so the settings must outlive the session.
SftpRangeSession::SftpRangeSession(const SftpSettings& oSettings) : _Settings(oSettings) {
    startLibrary();
}

SftpRangeSession::~SftpRangeSession() {
    drop();
}

Outcome SftpRangeSession::failed(Failure nFailure, const std::string& cWhat) {
    std::string cText = cWhat;
    if (_Session != nullptr) {
        char* cError = nullptr;
        // The text belongs to the session, so it is copied into cText before drop() frees that
        // session.
        libssh2_session_last_error(session(_Session), &cError, nullptr, 0);
        if (cError != nullptr && cError[0] != '\0') {
            cText += " (" + std::string(cError) + ")";
        }
    }
    drop();
    return Outcome(nFailure, cText);
}

Outcome SftpRangeSession::open(const std::string& cPath) {
    const ConnectionSettings& oConnection = _Settings._Connection;
    // With a -timeout of 30 this gives 2 * 30 * 1000 = 60000 milliseconds, for the connect and
    // then for each blocking libssh2 call.
    int nMs = nReplyUnits * oConnection._TimeoutSeconds * 1000;
    std::string cError;
    std::optional<std::uintptr_t> nSocket =
        TcpSocket::open(oConnection._Host.name(), oConnection._Host.port(), nMs, cError);
    if (!nSocket) {
        // No session or socket exists yet, so there is nothing for failed() to release.
        return Outcome(Failure::Unreachable, "cannot connect: " + cError);
    }
    {
        std::lock_guard<std::mutex> oGuard(_SocketLock);
        _Socket = *nSocket;
        _Connected = true;
        // interrupt() may have come during the connect, when there was no socket to shut down. Its
        // flag takes effect here, and the handshake then fails instead of running on.
        if (_Interrupted) {
            TcpSocket::shutDown(_Socket);
        }
    }
    _Session = libssh2_session_init();
    if (_Session == nullptr) {
        return failed(Failure::Local, "no SSH session");
    }
    libssh2_session_set_blocking(session(_Session), 1);
    libssh2_session_set_timeout(session(_Session), nMs);
    // Has to precede the handshake, which negotiates the key type. Otherwise the server might
    // present a key of another type than the one known for it, and the check would refuse it.
    if (const char* cMethods = keyMethods(_Settings._HostKeyType->load())) {
        libssh2_session_method_pref(session(_Session), LIBSSH2_METHOD_HOSTKEY, cMethods);
    }
    if (libssh2_session_handshake(session(_Session), static_cast<libssh2_socket_t>(_Socket)) != 0) {
        return failed(Failure::Broken, "the SSH handshake failed");
    }
    // Stands before logIn(), so that no credentials go to a server whose key does not match.
    // checkHostKey() has already dropped the session when it fails.
    Outcome oKey = checkHostKey();
    if (!oKey.ok()) {
        return oKey;
    }
    if (!logIn()) {
        return failed(Failure::Login, "the login was refused");
    }
    _Sftp = libssh2_sftp_init(session(_Session));
    if (_Sftp == nullptr) {
        return failed(Failure::Broken, "no SFTP channel");
    }
    // No LIBSSH2_FXF_APPEND, which makes the server ignore the offsets, and
    // no CREAT or TRUNC: the temporary exists and other sessions fill it.
    _File = libssh2_sftp_open_ex(static_cast<LIBSSH2_SFTP*>(_Sftp), cPath.data(),
                                 static_cast<unsigned>(cPath.size()), LIBSSH2_FXF_WRITE, 0,
                                 LIBSSH2_SFTP_OPENFILE);
    if (_File == nullptr) {
        return failed(Failure::Rejected, "the server refused to open " + cPath);
    }
    return Outcome();
}

Outcome SftpRangeSession::checkHostKey() {
    std::size_t nLength = 0;
    int nType = 0;
    // The key belongs to the session and must not be freed here.
    const char* cKey = libssh2_session_hostkey(session(_Session), &nLength, &nType);
    LIBSSH2_KNOWNHOSTS* pKnown = libssh2_knownhost_init(session(_Session));
    if (cKey == nullptr || pKnown == nullptr) {
        if (pKnown != nullptr) {
            libssh2_knownhost_free(pKnown);
        }
        return failed(Failure::Tls, "no host key");
    }
    // Stays in place when the file cannot be read, so that case is refused like a changed or
    // missing key: only a match gets through.
    int nCheck = LIBSSH2_KNOWNHOST_CHECK_FAILURE;
    // The call returns the number of entries read. An empty file gives 0 and passes this test, but
    // then the check finds no match.
    if (libssh2_knownhost_readfile(pKnown, _Settings._KnownHostsName.c_str(),
                                   LIBSSH2_KNOWNHOST_FILE_OPENSSH) >= 0) {
        const HostAddress& oHost = _Settings._Connection._Host;
        // As libcurl asks: the port only where it is not SSH's own.
        nCheck = libssh2_knownhost_checkp(pKnown, oHost.name().c_str(),
                                          oHost.port() == 22 ? -1 : oHost.port(), cKey, nLength,
                                          LIBSSH2_KNOWNHOST_TYPE_PLAIN |
                                              LIBSSH2_KNOWNHOST_KEYENC_RAW | keyBit(nType),
                                          nullptr);
    }
    // Freed before failed() runs, as the list was made from the session that failed() frees.
    libssh2_knownhost_free(pKnown);
    if (nCheck != LIBSSH2_KNOWNHOST_CHECK_MATCH) {
        return failed(Failure::Tls, "the server's host key is not the one known for it");
    }
    return Outcome();
}

// Uses only the way that an earlier connection proved. Without a valid choice it returns false
// before anything is sent.
bool SftpRangeSession::logIn() {
    int nChosen = _Settings._Chosen->load();
    const std::vector<SshLogin>& aAttempts = _Settings._Logins->attempts();
    if (nChosen < 0 || static_cast<std::size_t>(nChosen) >= aAttempts.size()) {
        return false;
    }
    const SshLogin& oLogin = aAttempts[static_cast<std::size_t>(nChosen)];
    const std::string& cUser = _Settings._Connection._User;
    LIBSSH2_SESSION* pSession = session(_Session);
    auto nUser = static_cast<unsigned>(cUser.size());
    if (oLogin._Password) {
        const std::string& cPassword = _Settings._Connection._Password;
        return libssh2_userauth_password_ex(pSession, cUser.data(), nUser, cPassword.data(),
                                            static_cast<unsigned>(cPassword.size()), nullptr) == 0;
    }
    if (!oLogin._Agent) {
        const std::string& cPassphrase = _Settings._Passphrase;
        // The null stands for the public key file; libssh2 then derives that key from the private
        // one.
        return libssh2_userauth_publickey_fromfile_ex(
                   pSession, cUser.data(), nUser, nullptr, oLogin._Key.openName().c_str(),
                   cPassphrase.empty() ? nullptr : cPassphrase.c_str()) == 0;
    }
    LIBSSH2_AGENT* pAgent = libssh2_agent_init(pSession);
    bool bIn = false;
    if (pAgent != nullptr && libssh2_agent_connect(pAgent) == 0 &&
        libssh2_agent_list_identities(pAgent) == 0) {
        // A null pBefore asks for the first key; after that each key leads to the next.
        libssh2_agent_publickey* pBefore = nullptr;
        libssh2_agent_publickey* pKey = nullptr;
        // The agent's list is finite: each key is tried once.
        while (!bIn && libssh2_agent_get_identity(pAgent, &pKey, pBefore) == 0) {
            bIn = libssh2_agent_userauth(pAgent, cUser.c_str(), pKey) == 0;
            pBefore = pKey;
        }
        libssh2_agent_disconnect(pAgent);
    }
    // Also covers an agent whose connect or key listing failed; freeing it ends a connection that
    // is still open.
    if (pAgent != nullptr) {
        libssh2_agent_free(pAgent);
    }
    return bIn;
}

Outcome SftpRangeSession::write(const std::filesystem::path& oLocal, std::uint64_t nOffset,
                                std::uint64_t nLength, const Confirmed& fnConfirmed) {
    std::ifstream oFile(oLocal, std::ios::binary);
    oFile.seekg(static_cast<std::streamoff>(nOffset));
    // One test covers both steps, since seeking in a stream that did not open leaves it failed. An
    // offset past the end shows only at the read below.
    if (!oFile) {
        return failed(Failure::Local, "cannot read the local file");
    }
    auto* pFile = static_cast<LIBSSH2_SFTP_HANDLE*>(_File);
    libssh2_sftp_seek64(pFile, nOffset);
    // The unconfirmed bytes stay where libssh2 saw them, before the new
    // ones: each write is given them again, as it asks.
    std::vector<char> aBuffer(2 * nWindow);
    // From nStart on, nHeld bytes are read but not yet confirmed. At the top of the loop nRead
    // equals nDone + nHeld, and nHeld is at most nWindow.
    std::size_t nStart = 0;
    std::size_t nHeld = 0;
    std::uint64_t nRead = 0;
    std::uint64_t nDone = 0;
    TransferPace oPace = TransferPace::forFile(_Settings._Connection._TimeoutSeconds);
    auto oFirst = std::chrono::steady_clock::now();
    // A length of 0 skips the loop and succeeds.
    while (nDone < nLength) {
        // Once nStart passes 2 MiB, a full window no longer fits into the 4 MiB buffer, so the
        // unconfirmed bytes move to the front.
        if (nStart + nWindow > aBuffer.size()) {
            std::memmove(aBuffer.data(), aBuffer.data() + nStart, nHeld);
            nStart = 0;
        }
        // Tops the window up. For a 5 MiB range the first round reads 2 MiB; if 0.5 MiB of it is
        // confirmed, the next round keeps 1.5 MiB and reads 0.5 MiB more. Near the end the rest of
        // the range is the limit.
        std::size_t nMore = static_cast<std::size_t>(
            std::min<std::uint64_t>(nWindow - nHeld, nLength - nRead));
        if (nMore > 0) {
            oFile.read(aBuffer.data() + nStart + nHeld, static_cast<std::streamsize>(nMore));
            // A short read means that the file ends before the range does, for instance because it
            // shrank; the write stops rather than leave a gap.
            if (static_cast<std::size_t>(oFile.gcount()) != nMore) {
                return failed(Failure::Local, "cannot read the local file");
            }
            nHeld += nMore;
            nRead += nMore;
        }
        // The result counts the bytes the server acknowledged, which may be fewer than nHeld. The
        // others can already be on their way.
        ssize_t nWritten = libssh2_sftp_write(pFile, aBuffer.data() + nStart, nHeld);
        if (nWritten < 0) {
            return failed(Failure::Broken, "the write broke");
        }
        auto nConfirmed = static_cast<std::size_t>(nWritten);
        nStart += nConfirmed;
        nHeld -= nConfirmed;
        nDone += nConfirmed;
        if (!fnConfirmed(nConfirmed)) {
            return failed(Failure::NotTried, "stopped");
        }
        double nMoving =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - oFirst).count();
        // The session's timeout bounds a single wait only. The pace is judged over the whole
        // range, so that a trickle of small confirmations does not count as progress forever.
        TransferPace::Verdict nVerdict = oPace.judge(nMoving, nMoving, nDone, nLength);
        if (nVerdict != TransferPace::Verdict::Going) {
            return failed(Failure::Broken, oPace.describe(nVerdict, nMoving, nDone));
        }
    }
    return Outcome();
}

Outcome SftpRangeSession::close() {
    if (_File != nullptr) {
        // The result matters, as a server may report a failed write only at the close. _File is
        // cleared before failed() can run, or drop() would close the handle a second time.
        int nClosed = libssh2_sftp_close_handle(static_cast<LIBSSH2_SFTP_HANDLE*>(_File));
        _File = nullptr;
        if (nClosed != 0) {
            return failed(Failure::Broken, "the server did not confirm the file's close");
        }
    }
    if (_Sftp != nullptr) {
        // The result is ignored, since the file is already closed at this point.
        libssh2_sftp_shutdown(static_cast<LIBSSH2_SFTP*>(_Sftp));
        _Sftp = nullptr;
    }
    if (_Session != nullptr) {
        libssh2_session_disconnect(session(_Session), "done");
    }
    drop();
    return Outcome();
}

// Releases from the inside out: file, channel, session, then the socket they all use. A second
// call finds null handles and no connection, and does nothing.
void SftpRangeSession::drop() {
    if (_Session != nullptr) {
        // Let go without waiting long: a dead socket fails at once, and
        // libssh2 frees a handle whose close failed, not one it still waits for.
        libssh2_session_set_timeout(session(_Session), nGoneMs);
        if (_File != nullptr) {
            libssh2_sftp_close_handle(static_cast<LIBSSH2_SFTP_HANDLE*>(_File));
        }
        if (_Sftp != nullptr) {
            libssh2_sftp_shutdown(static_cast<LIBSSH2_SFTP*>(_Sftp));
        }
        libssh2_session_free(session(_Session));
    }
    _File = nullptr;
    _Sftp = nullptr;
    _Session = nullptr;
    // The lock is taken only now, so interrupt() can still cut short the waits above. It keeps
    // interrupt() from shutting down a socket number that was just closed and perhaps given to
    // another connection.
    std::lock_guard<std::mutex> oGuard(_SocketLock);
    if (_Connected) {
        TcpSocket::close(_Socket);
        _Connected = false;
    }
}

void SftpRangeSession::interrupt() {
    std::lock_guard<std::mutex> oGuard(_SocketLock);
    // The flag is never cleared, so a later open() on this object shuts its new socket down as
    // well.
    _Interrupted = true;
    if (_Connected) {
        // Shut down but not closed: the waiting call returns with an error, and the thread that
        // owns the session closes the socket in drop().
        TcpSocket::shutDown(_Socket);
    }
}

}  // namespace ftpdeploy
