/*
 * Runs SFTP requests through one libcurl handle, so that a single SSH login serves request after
 * request. A request calls prepare(), which settles the login and sets the common options, then
 * adds its own options and ends in perform(), which turns libcurl's result into an Outcome. That
 * order is needed: setUp(), called by prepare(), resets the handle, so an option set earlier would
 * be lost. The callbacks get the connection as their user pointer and hand it libcurl's text, the
 * verdict on the host key and the socket. Shared pointers in the settings carry the login that
 * worked and the known key's type to the run's other connections.
 */
#include "remote/SftpConnection.h"

#include <curl/curl.h>

#include "base/RemotePath.h"
#include "base/TextLines.h"
#include "remote/HostKey.h"
#include "remote/ReplyReader.h"

namespace ftpdeploy {

namespace {

// Connecting, the SSH handshake and each SFTP reply may take twice the
// -timeout; TransferPace judges the rest.
constexpr long nReplyUnits = 2;

// libssh2 keeps as much of one write in flight as it is given: libcurl's
// 64 KiB default left a large file at about a third of scp's rate.
constexpr long nUploadBuffer = 2L * 1024 * 1024;

CURL* handle(void* pCurl) {
    return static_cast<CURL*>(pCurl);
}

// SFTP has no text dialogue: -verbose shows libcurl's own lines of it, which
// also tell how a login went.
int onDebug(CURL* /*oCurl*/, curl_infotype nType, char* cData, std::size_t nSize, void* pSelf) {
    // Verbose mode also delivers payload and headers here; dropping them keeps file contents out
    // of the dialogue.
    if (nType != CURLINFO_TEXT) {
        return 0;
    }
    // libcurl does not end the text with a null, so its size has to go along.
    for (const std::string& cLine : TextLines::split(std::string(cData, nSize))) {
        static_cast<SftpConnection*>(pSelf)->hear(cLine);
    }
    return 0;
}

// libcurl names the methods the server takes before it tries one.
const char* const cMethodsLine = "SSH authentication methods available: ";
// Enough for a login's lines; a request's others are not kept.
constexpr std::size_t nHeardLimit = 200;

// Copies by length, since a raw key may hold zero bytes. An empty result means that there is no
// raw key to show.
std::string keyBlob(const curl_khkey* pKey) {
    if (pKey == nullptr || pKey->key == nullptr) {
        return std::string();
    }
    // A length of 0: the key is in base64, which libcurl gives only for known keys.
    return pKey->len > 0 ? std::string(pKey->key, pKey->len) : std::string();
}

// Only a key that matches the known one is taken; no other answer than
// REJECT ends the connection before the login.
int onHostKey(CURL* /*oCurl*/, const curl_khkey* /*pKnown*/, const curl_khkey* pFound,
              curl_khmatch nMatch, void* pSelf) {
    if (nMatch == CURLKHMATCH_OK) {
        if (pFound != nullptr) {
            static_cast<SftpConnection*>(pSelf)->keyKnown(static_cast<int>(pFound->keytype));
        }
        // FINE accepts the key for this connection and leaves the known hosts file unchanged.
        return CURLKHSTAT_FINE;
    }
    // A changed key and an unknown host both end here. The reason is stored first, because
    // perform() needs it after libcurl has returned its own, less telling error.
    static_cast<SftpConnection*>(pSelf)->refuseKey(nMatch == CURLKHMATCH_MISMATCH, keyBlob(pFound));
    return CURLKHSTAT_REJECT;
}

// libcurl calls this once the socket exists but before it connects. An answer that signals an
// error would make it give up the connection.
int onSocket(void* pSelf, curl_socket_t nSocket, curlsocktype nPurpose) {
    if (nPurpose == CURLSOCKTYPE_IPCXN) {
        static_cast<SftpConnection*>(pSelf)->opened(static_cast<std::uintptr_t>(nSocket));
    }
    return CURL_SOCKOPT_OK;
}

}  // namespace

// Nothing connects yet; that waits for the first request. The settings are copied, but their
// shared pointers still lead to the login choice, key type and budget common to the run.
SftpConnection::SftpConnection(const SftpSettings& oSettings)
    : _Settings(oSettings), _Curl(curl_easy_init()), _Multi(CurlTransfer::newMulti()) {}

// The handles go first, so the budget counts the connection until they are freed. _Counted is set
// only where _Budget was found present, so the pointer needs no second check.
SftpConnection::~SftpConnection() {
    CurlTransfer::freeHandles(_Curl, _Multi);
    if (_Counted) {
        _Settings._Budget->closed();
    }
}

// The path a"b becomes "a\"b". Spaces need no escape, as the quotes keep the argument together.
std::string SftpConnection::quoted(const std::string& cPath) {
    std::string cText = "\"";
    for (char cChar : cPath) {
        if (cChar == '"' || cChar == '\\') {
            cText += '\\';
        }
        cText += cChar;
    }
    return cText + "\"";
}

// Rebuilds the path name by name, so that slashes stay separators while each name is escaped. Both
// /srv/web and /srv//web/ end in /srv/web, or /srv/web/ for a folder; the root gets its slash
// either way.
std::string SftpConnection::url(const HostAddress& oHost, const std::string& cPath, bool bFolder) {
    const std::string cRoot = "sftp://" + oHost.urlAuthority();
    std::string cUrl = cRoot;
    std::string cName;
    // The added slash flushes the last name through the same branch as the others; empty names
    // between double slashes are skipped.
    for (char cChar : cPath + "/") {
        if (cChar != '/') {
            cName += cChar;
        } else if (!cName.empty()) {
            cUrl += "/" + RemotePath::escape(cName);
            cName.clear();
        }
    }
    return bFolder || cUrl == cRoot ? cUrl + "/" : cUrl;
}

// A failed login is not returned here but kept in _Refused, which perform() hands back. Callers
// can therefore set their options and call perform() without a check in between.
void SftpConnection::prepare(const std::string& cUrl) {
    if (!_Counted && _Settings._Budget) {
        _Settings._Budget->opened();
        _Counted = true;
    }
    if (_Fresh) {
        // New handles start without a connection, so the old socket must be forgotten. _Login
        // stays, and the new connection takes the same way in without trying the others.
        CurlTransfer::renewHandles(_Curl, _Multi);
        _Socket.reset();
        _Fresh = false;
    }
    // login() leaves _Login at -1 when it fails, so the next request tries again. setUp() has to
    // come second, because login() leaves the options of its own trial request on the handle.
    _Refused = _Login < 0 ? login() : Outcome();
    setUp(cUrl);
}

// Tries each way with a bodiless request for the root folder. The first that gets past the login
// is kept in _Login and shared through _Chosen; if all are refused, the collected explanations
// become one report.
Outcome SftpConnection::login() {
    const SshLogins& oLogins = *_Settings._Logins;
    const std::vector<SshLogin>& aAttempts = oLogins.attempts();
    int nChosen = _Settings._Chosen->load();
    // A choice made by another connection is taken without a trial; the request that follows does
    // the actual login.
    if (nChosen >= 0) {
        _Login = nChosen;
        return Outcome();
    }
    std::vector<std::string> aExplained;
    std::string cMethods;
    for (std::size_t nAttempt = 0; nAttempt < aAttempts.size(); ++nAttempt) {
        const SshLogin& oLogin = aAttempts[nAttempt];
        // cMethods is empty at first and then holds the list the server gave in an earlier try. A
        // way ruled out by it is explained in the report but costs no connection.
        if (!SshLogins::offered(oLogin, cMethods)) {
            aExplained.push_back(oLogins.explain(oLogin, {}, cMethods));
            continue;
        }
        // Must be set before setUp(), which picks the credentials by this index.
        _Login = static_cast<int>(nAttempt);
        _Heard.clear();
        _Hearing = true;
        setUp(url(_Settings._Connection._Host, "/", true));
        curl_easy_setopt(handle(_Curl), CURLOPT_NOBODY, 1L);
        // perform() returns at once while _Refused holds a failure, so one left by an earlier
        // request would keep this trial from running.
        _Refused = Outcome();
        Outcome oOutcome = perform();
        _Hearing = false;
        for (const std::string& cLine : _Heard) {
            if (cLine.starts_with(cMethodsLine)) {
                cMethods = cLine.substr(std::string(cMethodsLine).size());
            }
        }
        // A refusal of the request itself comes after the login.
        if (oOutcome.ok() || oOutcome.failure() == Failure::Rejected ||
            oOutcome.failure() == Failure::Local) {
            _Settings._Chosen->store(_Login);
            return Outcome();
        }
        // Other failures, such as an unreachable server or a refused host key, do not depend on
        // the way to log in, so the remaining ways are not tried.
        if (oOutcome.failure() != Failure::Login) {
            _Login = -1;
            return oOutcome;
        }
        aExplained.push_back(oLogins.explain(oLogin, _Heard, cMethods));
        // libcurl closes the connection after a refused login.
        CurlTransfer::renewHandles(_Curl, _Multi);
        _Socket.reset();
    }
    _Login = -1;
    return Outcome(Failure::Login, oLogins.report(aExplained));
}

void SftpConnection::hear(const std::string& cLine) {
    const ConnectionSettings& oConnection = _Settings._Connection;
    if (oConnection._Dialogue) {
        // Masked in two passes, as the password and the passphrase are separate secrets that may
        // both occur in a line.
        std::string cShown = ReplyReader::mask(cLine, oConnection._Password);
        oConnection._Dialogue("* " + ReplyReader::mask(cShown, _Settings._Passphrase));
    }
    if (_Hearing && _Heard.size() < nHeardLimit) {
        _Heard.push_back(cLine);
    }
}

void SftpConnection::setUp(const std::string& cUrl) {
    CURL* oCurl = handle(_Curl);
    // The reset clears the options but leaves live connections alone, so the SSH login survives
    // from request to request.
    curl_easy_reset(oCurl);
    // libcurl keeps a pointer into this buffer and writes to it during the transfer, so it is
    // sized before the pointer is handed out and must not be resized until perform() is done.
    _ErrorText.assign(CURL_ERROR_SIZE + 1, '\0');
    // Cleared for each request, or an old refusal would be reported as the reason for a new
    // result.
    _KeyRefusal.clear();
    const ConnectionSettings& oConnection = _Settings._Connection;
    _Transfer.reset(TransferPace::forCommands(oConnection._TimeoutSeconds));

    // libcurl copies string options, so the strings need not outlive these calls.
    curl_easy_setopt(oCurl, CURLOPT_URL, cUrl.c_str());
    curl_easy_setopt(oCurl, CURLOPT_PROTOCOLS_STR, "sftp");
    curl_easy_setopt(oCurl, CURLOPT_USERNAME, oConnection._User.c_str());
    // One way per connection: the password goes out only on its own turn.
    const std::vector<SshLogin>& aAttempts = _Settings._Logins->attempts();
    if (_Login >= 0 && static_cast<std::size_t>(_Login) < aAttempts.size()) {
        const SshLogin& oLogin = aAttempts[static_cast<std::size_t>(_Login)];
        long nTypes = CURLSSH_AUTH_PUBLICKEY;
        if (oLogin._Agent) {
            nTypes = CURLSSH_AUTH_AGENT;
        } else if (oLogin._Password) {
            nTypes = CURLSSH_AUTH_PASSWORD;
            curl_easy_setopt(oCurl, CURLOPT_PASSWORD, oConnection._Password.c_str());
        } else {
            curl_easy_setopt(oCurl, CURLOPT_SSH_PRIVATE_KEYFILE, oLogin._Key.openName().c_str());
            if (!_Settings._Passphrase.empty()) {
                curl_easy_setopt(oCurl, CURLOPT_KEYPASSWD, _Settings._Passphrase.c_str());
            }
        }
        curl_easy_setopt(oCurl, CURLOPT_SSH_AUTH_TYPES, nTypes);
    } else {
        // Reached after a failed login, for example. The request is then not sent, since perform()
        // returns _Refused first.
        curl_easy_setopt(oCurl, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_NONE));
    }
    // The key is checked before the login: a refused one ends the connection
    // before the password is sent.
    curl_easy_setopt(oCurl, CURLOPT_SSH_KNOWNHOSTS, _Settings._KnownHostsName.c_str());
    curl_easy_setopt(oCurl, CURLOPT_SSH_KEYFUNCTION, &onHostKey);
    curl_easy_setopt(oCurl, CURLOPT_SSH_KEYDATA, this);
    curl_easy_setopt(oCurl, CURLOPT_ERRORBUFFER, _ErrorText.data());
    curl_easy_setopt(oCurl, CURLOPT_SOCKOPTFUNCTION, &onSocket);
    curl_easy_setopt(oCurl, CURLOPT_SOCKOPTDATA, this);
    _Transfer.attach(oCurl);
    CurlTransfer::keepOpen(oCurl, nReplyUnits * oConnection._TimeoutSeconds);
    curl_easy_setopt(oCurl, CURLOPT_DEBUGFUNCTION, &onDebug);
    curl_easy_setopt(oCurl, CURLOPT_DEBUGDATA, this);
    // Switched on even when no dialogue is wanted, because login() reads the server's methods out
    // of these lines.
    curl_easy_setopt(oCurl, CURLOPT_VERBOSE, 1L);
}

Outcome SftpConnection::perform() {
    if (!_Refused.ok()) {
        return _Refused;
    }
    CURLcode nCode = static_cast<CURLcode>(CurlTransfer::drive(_Multi, _Curl, &_Socket));
    CURL* oCurl = handle(_Curl);
    char* cEntry = nullptr;
    // The text belongs to the handle and is copied. A request that yields no absolute path leaves
    // the folder found earlier in place.
    if (curl_easy_getinfo(oCurl, CURLINFO_FTP_ENTRY_PATH, &cEntry) == CURLE_OK && cEntry != nullptr &&
        cEntry[0] == '/') {
        _EntryPath = cEntry;
    }
    const std::string& cPassword = _Settings._Connection._Password;
    // SFTP's status codes are no FTP replies: only libcurl's text tells.
    Outcome oOutcome = _Transfer.judge(
        nCode, Outcome::fromCurl(nCode, 0, std::string(),
                                 ReplyReader::mask(_ErrorText.c_str(), cPassword)));
    // Comes before the tests of the code, so that the stored text with its advice replaces
    // libcurl's message.
    if (!_KeyRefusal.empty()) {
        oOutcome = oOutcome.as(Failure::Tls, _KeyRefusal);
    } else if (nCode == CURLE_QUOTE_ERROR || nCode == CURLE_REMOTE_ACCESS_DENIED ||
               nCode == CURLE_UPLOAD_FAILED || nCode == CURLE_REMOTE_DISK_FULL ||
               nCode == CURLE_REMOTE_FILE_EXISTS) {
        // The server refused it; SFTP tells no passing trouble apart.
        oOutcome = oOutcome.as(Failure::Rejected, oOutcome.message());
    }
    // The same outcomes that login() accepts: a server that rejects a request has already let the
    // user in.
    if (oOutcome.ok() || oOutcome.failure() == Failure::Rejected ||
        oOutcome.failure() == Failure::Local) {
        _LoggedIn = true;
        _Settings._Connection._LoginProven->store(true);
    }
    return oOutcome;
}

Outcome SftpConnection::commands(const std::vector<std::string>& aCommands) {
    prepare(url(_Settings._Connection._Host, "/", true));
    // libcurl does not copy a command list, so oList must live until perform() returns.
    CurlTransfer::Commands oList(aCommands);
    CURL* oCurl = handle(_Curl);
    curl_easy_setopt(oCurl, CURLOPT_QUOTE, oList.get());
    // Without a body, no folder listing follows the commands.
    curl_easy_setopt(oCurl, CURLOPT_NOBODY, 1L);
    return perform();
}

Outcome SftpConnection::list(const std::string& cFolder, std::string& cListing) {
    // The slash at the end of a folder's URL makes libcurl list it instead of fetching a file.
    prepare(url(_Settings._Connection._Host, cFolder, true));
    _Transfer.receive(cListing, nDownloadLimit);
    _Transfer.pace(TransferPace::forSmallData(_Settings._Connection._TimeoutSeconds), 0, true);
    return perform();
}

Outcome SftpConnection::stat(const std::string& cPath, std::optional<std::uint64_t>& nSize,
                             std::optional<std::int64_t>& nTime) {
    prepare(url(_Settings._Connection._Host, cPath, false));
    CurlTransfer::askFacts(_Curl);
    Outcome oOutcome = perform();
    // The facts are read off the handle, so this has to follow perform() before another request
    // uses it.
    CurlTransfer::fileFacts(_Curl, oOutcome, nSize, nTime);
    return oOutcome;
}

Outcome SftpConnection::upload(const std::string& cPath, const std::filesystem::path& oLocal,
                               const std::string& cText, const std::vector<std::string>& aAfter,
                               std::uint64_t nOffset) {
    std::ifstream oFile;
    std::uint64_t nSize = 0;
    // Opened before prepare(), so an unreadable local file costs neither a connection nor a login.
    Outcome oOpened = CurlTransfer::openSource(oLocal, cText, oFile, nSize);
    if (!oOpened.ok()) {
        return oOpened;
    }
    prepare(url(_Settings._Connection._Host, cPath, false));
    CurlTransfer::Commands oList(aAfter);
    // oFile, cText and oList are used while perform() runs and must outlive it. The size returned
    // here replaces the one from openSource() and is what the pace is judged by.
    nSize = _Transfer.upload(_Curl, oLocal, oFile, cText, nSize, nOffset, oList);
    curl_easy_setopt(handle(_Curl), CURLOPT_UPLOAD_BUFFERSIZE, nUploadBuffer);
    _Transfer.pace(TransferPace::forFile(_Settings._Connection._TimeoutSeconds), nSize, nSize > 0);
    Outcome oOutcome = perform();
    // Read after a failure too, not only after a complete upload.
    _LastSent = CurlTransfer::uploaded(_Curl);
    _Transfer.sent();
    return oOutcome;
}

Outcome SftpConnection::download(const std::string& cPath, std::string& cContent) {
    prepare(url(_Settings._Connection._Host, cPath, false));
    _Transfer.receive(cContent, nDownloadLimit);
    _Transfer.pace(TransferPace::forSmallData(_Settings._Connection._TimeoutSeconds), 0, true);
    return perform();
}

// Runs inside libcurl's callback, so it only stores the text for perform(). Nothing was sent, as
// both messages say, because the key is checked before the login.
void SftpConnection::refuseKey(bool bChanged, const std::string& cBlob) {
    HostKey oKey(cBlob);
    const HostAddress& oHost = _Settings._Connection._Host;
    // Port 2222 gives "ssh-keyscan -p 2222 name", while port 22 needs no option.
    std::string cPort = oHost.port() == 22 ? std::string() : "-p " + std::to_string(oHost.port()) + " ";
    const std::string& cFile = _Settings._KnownHosts;
    std::string cKey = oKey.type() + " " + oKey.fingerprint();
    if (bChanged) {
        _KeyRefusal = "the server's host key " + cKey + " differs from the one known for " +
                      oHost.display() + " in " + cFile +
                      "; nothing was sent. If the key changed on purpose (check it with the"
                      " server's administrator), remove the old line and add the new key with: " +
                      "ssh-keyscan " + cPort + oHost.name() + " >> " + cFile;
    } else {
        _KeyRefusal = "the server's host key " + cKey + " is not known for " + oHost.display() +
                      " in " + cFile +
                      "; nothing was sent. Check the fingerprint with the server's administrator,"
                      " then add the key with: ssh-keyscan " + cPort + oHost.name() + " >> " + cFile +
                      " (or name a known_hosts file of your own with -knownhosts=FILE or the"
                      " host's knownhosts attribute in the platform file)";
    }
}

}  // namespace ftpdeploy
