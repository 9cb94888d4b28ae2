#include "SftpConnection.h"

#include <curl/curl.h>

#include "ByteSize.h"
#include "HostKey.h"
#include "RemotePath.h"
#include "ReplyReader.h"
#include "StopSignal.h"
#include "TextLines.h"

namespace ftpdeploy {

namespace {

// Connecting, the SSH handshake and each SFTP reply may take twice the
// -timeout; TransferPace judges the rest.
constexpr long nReplyUnits = 2;
constexpr int nDriveMs = 10;

CURL* handle(void* pCurl) {
    return static_cast<CURL*>(pCurl);
}

CURLM* multiOf(void* pMulti) {
    return static_cast<CURLM*>(pMulti);
}

void* newMulti() {
    CURLM* oMulti = curl_multi_init();
    curl_multi_setopt(oMulti, CURLMOPT_MAXCONNECTS, 1L);
    return oMulti;
}

class CommandList {
public:
    explicit CommandList(const std::vector<std::string>& aCommands) {
        for (const std::string& cCommand : aCommands) {
            _List = curl_slist_append(_List, cCommand.c_str());
        }
    }
    ~CommandList() { curl_slist_free_all(_List); }
    CommandList(const CommandList&) = delete;
    CommandList& operator=(const CommandList&) = delete;
    curl_slist* get() const { return _List; }

private:
    curl_slist* _List = nullptr;
};

// SFTP has no text dialogue: -verbose shows libcurl's own lines of it.
int onDebug(CURL* /*oCurl*/, curl_infotype nType, char* cData, std::size_t nSize, void* pSettings) {
    if (nType != CURLINFO_TEXT) {
        return 0;
    }
    const ConnectionSettings& oSettings = *static_cast<const ConnectionSettings*>(pSettings);
    for (const std::string& cLine : TextLines::split(std::string(cData, nSize))) {
        oSettings._Dialogue("* " + ReplyReader::mask(cLine, oSettings._Password));
    }
    return 0;
}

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
        return CURLKHSTAT_FINE;
    }
    static_cast<SftpConnection*>(pSelf)->refuseKey(nMatch == CURLKHMATCH_MISMATCH, keyBlob(pFound));
    return CURLKHSTAT_REJECT;
}

}  // namespace

SftpConnection::SftpConnection(const SftpSettings& oSettings)
    : _Settings(oSettings), _Curl(curl_easy_init()), _Multi(newMulti()) {}

SftpConnection::~SftpConnection() {
    curl_multi_cleanup(multiOf(_Multi));
    curl_easy_cleanup(handle(_Curl));
}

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

std::string SftpConnection::url(const HostAddress& oHost, const std::string& cPath, bool bFolder) {
    std::string cUrl = "sftp://" + oHost.urlAuthority();
    std::string cName;
    for (char cChar : cPath + "/") {
        if (cChar != '/') {
            cName += cChar;
        } else if (!cName.empty()) {
            cUrl += "/" + RemotePath::escape(cName);
            cName.clear();
        }
    }
    if (bFolder || cUrl.back() != '/') {
        cUrl += bFolder || cPath == "/" ? "/" : "";
    }
    return cUrl;
}

int SftpConnection::drive() {
    CURLM* oMulti = multiOf(_Multi);
    CURL* oCurl = handle(_Curl);
    if (curl_multi_add_handle(oMulti, oCurl) != CURLM_OK) {
        return CURLE_FAILED_INIT;
    }
    CURLcode nResult = CURLE_OK;
    int nRunning = 1;
    while (nRunning > 0) {
        if (curl_multi_perform(oMulti, &nRunning) != CURLM_OK) {
            nResult = CURLE_FAILED_INIT;
            break;
        }
        if (nRunning == 0) {
            break;
        }
        if (curl_multi_poll(oMulti, nullptr, 0, nDriveMs, nullptr) != CURLM_OK) {
            nResult = CURLE_FAILED_INIT;
            break;
        }
    }
    int nQueued = 0;
    while (CURLMsg* oMessage = curl_multi_info_read(oMulti, &nQueued)) {
        if (oMessage->msg == CURLMSG_DONE && oMessage->easy_handle == oCurl) {
            nResult = oMessage->data.result;
        }
    }
    curl_multi_remove_handle(oMulti, oCurl);
    return nResult;
}

void SftpConnection::prepare(const std::string& cUrl) {
    if (_Fresh) {
        curl_multi_cleanup(multiOf(_Multi));
        curl_easy_cleanup(handle(_Curl));
        _Curl = curl_easy_init();
        _Multi = newMulti();
        _Fresh = false;
    }
    CURL* oCurl = handle(_Curl);
    curl_easy_reset(oCurl);
    _ErrorText.assign(CURL_ERROR_SIZE + 1, '\0');
    _KeyRefusal.clear();
    _Sink = nullptr;
    _Source = nullptr;
    _SourceText = nullptr;
    _SourceOffset = 0;
    _Overflowed = false;
    const ConnectionSettings& oConnection = _Settings._Connection;
    pace(TransferPace::forCommands(oConnection._TimeoutSeconds), 0, false);

    curl_easy_setopt(oCurl, CURLOPT_URL, cUrl.c_str());
    curl_easy_setopt(oCurl, CURLOPT_PROTOCOLS_STR, "sftp");
    curl_easy_setopt(oCurl, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD));
    curl_easy_setopt(oCurl, CURLOPT_USERNAME, oConnection._User.c_str());
    curl_easy_setopt(oCurl, CURLOPT_PASSWORD, oConnection._Password.c_str());
    // The key is checked before the login: a refused one ends the connection
    // before the password is sent.
    curl_easy_setopt(oCurl, CURLOPT_SSH_KNOWNHOSTS, _Settings._KnownHosts.c_str());
    curl_easy_setopt(oCurl, CURLOPT_SSH_KEYFUNCTION, &onHostKey);
    curl_easy_setopt(oCurl, CURLOPT_SSH_KEYDATA, this);
    curl_easy_setopt(oCurl, CURLOPT_ERRORBUFFER, _ErrorText.data());
    curl_easy_setopt(oCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(oCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(oCurl, CURLOPT_XFERINFOFUNCTION, &SftpConnection::onProgress);
    curl_easy_setopt(oCurl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(oCurl, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(oCurl, CURLOPT_TCP_KEEPALIVE, 1L);
    const long nUnit = oConnection._TimeoutSeconds;
    curl_easy_setopt(oCurl, CURLOPT_CONNECTTIMEOUT, nReplyUnits * nUnit);
    curl_easy_setopt(oCurl, CURLOPT_SERVER_RESPONSE_TIMEOUT, nReplyUnits * nUnit);
    curl_easy_setopt(oCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(oCurl, CURLOPT_LOW_SPEED_TIME, nReplyUnits * nUnit);
    if (oConnection._Dialogue) {
        curl_easy_setopt(oCurl, CURLOPT_DEBUGFUNCTION, &onDebug);
        curl_easy_setopt(oCurl, CURLOPT_DEBUGDATA, &_Settings._Connection);
        curl_easy_setopt(oCurl, CURLOPT_VERBOSE, 1L);
    }
    curl_easy_setopt(oCurl, CURLOPT_WRITEFUNCTION, &SftpConnection::onWrite);
    curl_easy_setopt(oCurl, CURLOPT_WRITEDATA, this);
}

Outcome SftpConnection::perform() {
    CURLcode nCode = static_cast<CURLcode>(drive());
    CURL* oCurl = handle(_Curl);
    long nStatus = 0;
    curl_easy_getinfo(oCurl, CURLINFO_RESPONSE_CODE, &nStatus);
    char* cEntry = nullptr;
    if (curl_easy_getinfo(oCurl, CURLINFO_FTP_ENTRY_PATH, &cEntry) == CURLE_OK && cEntry != nullptr &&
        cEntry[0] == '/') {
        _EntryPath = cEntry;
    }
    const std::string& cPassword = _Settings._Connection._Password;
    // SFTP's status codes are no FTP replies: only libcurl's text tells.
    Outcome oOutcome =
        Outcome::fromCurl(nCode, 0, std::string(), ReplyReader::mask(_ErrorText.c_str(), cPassword));
    if (!_KeyRefusal.empty()) {
        oOutcome = oOutcome.as(Failure::Tls, _KeyRefusal);
    } else if (nCode == CURLE_ABORTED_BY_CALLBACK && _StoppedBy != 0) {
        oOutcome = Outcome(Failure::NotTried, std::string("stopped by ") + StopSignal::name(_StoppedBy));
    } else if (nCode == CURLE_ABORTED_BY_CALLBACK && _Verdict != TransferPace::Verdict::Going) {
        bool bDeadline = _Verdict == TransferPace::Verdict::PastDeadline;
        oOutcome = Outcome(Failure::Broken,
                           _Pace.describe(_Verdict, bDeadline ? _Elapsed : _Moving, _Moved));
    } else if (nCode == CURLE_WRITE_ERROR && _Overflowed) {
        oOutcome = Outcome(Failure::Rejected,
                           "larger than " + ByteSize::format(nDownloadLimit) + ", not read");
    } else if (nCode == CURLE_QUOTE_ERROR || nCode == CURLE_REMOTE_ACCESS_DENIED ||
               nCode == CURLE_UPLOAD_FAILED || nCode == CURLE_REMOTE_DISK_FULL ||
               nCode == CURLE_REMOTE_FILE_EXISTS) {
        // The server refused it; SFTP tells no passing trouble apart.
        oOutcome = oOutcome.as(Failure::Rejected, oOutcome.message());
    }
    if (oOutcome.ok() || oOutcome.failure() == Failure::Rejected ||
        oOutcome.failure() == Failure::Local) {
        _LoggedIn = true;
        _Settings._Connection._LoginProven->store(true);
    }
    return oOutcome;
}

Outcome SftpConnection::commands(const std::vector<std::string>& aCommands) {
    prepare(url(_Settings._Connection._Host, "/", true));
    CommandList oList(aCommands);
    CURL* oCurl = handle(_Curl);
    curl_easy_setopt(oCurl, CURLOPT_QUOTE, oList.get());
    curl_easy_setopt(oCurl, CURLOPT_NOBODY, 1L);
    return perform();
}

Outcome SftpConnection::list(const std::string& cFolder, std::string& cListing) {
    prepare(url(_Settings._Connection._Host, cFolder, true));
    cListing.clear();
    _Sink = &cListing;
    _SinkLimit = nDownloadLimit;
    pace(TransferPace::forSmallData(_Settings._Connection._TimeoutSeconds), 0, true);
    return perform();
}

Outcome SftpConnection::stat(const std::string& cPath, std::optional<std::uint64_t>& nSize,
                             std::optional<std::int64_t>& nTime) {
    prepare(url(_Settings._Connection._Host, cPath, false));
    CURL* oCurl = handle(_Curl);
    curl_easy_setopt(oCurl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(oCurl, CURLOPT_FILETIME, 1L);
    Outcome oOutcome = perform();
    nSize.reset();
    nTime.reset();
    if (oOutcome.ok()) {
        curl_off_t nLength = -1;
        curl_off_t nFileTime = -1;
        curl_easy_getinfo(oCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &nLength);
        curl_easy_getinfo(oCurl, CURLINFO_FILETIME_T, &nFileTime);
        if (nLength >= 0) {
            nSize = static_cast<std::uint64_t>(nLength);
        }
        if (nFileTime >= 0) {
            nTime = static_cast<std::int64_t>(nFileTime);
        }
    }
    return oOutcome;
}

Outcome SftpConnection::upload(const std::string& cPath, const std::filesystem::path& oLocal,
                               const std::string& cText, const std::vector<std::string>& aAfter) {
    std::ifstream oFile;
    std::uint64_t nSize = cText.size();
    if (!oLocal.empty()) {
        std::error_code oError;
        nSize = std::filesystem::file_size(oLocal, oError);
        oFile.open(oLocal, std::ios::binary);
        if (oError || !oFile) {
            return Outcome(Failure::Local, "cannot read the local file");
        }
    }
    prepare(url(_Settings._Connection._Host, cPath, false));
    if (!oLocal.empty()) {
        _Source = &oFile;
    } else {
        _SourceText = &cText;
    }
    CommandList oList(aAfter);
    CURL* oCurl = handle(_Curl);
    curl_easy_setopt(oCurl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(oCurl, CURLOPT_READFUNCTION, &SftpConnection::onRead);
    curl_easy_setopt(oCurl, CURLOPT_READDATA, this);
    curl_easy_setopt(oCurl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(nSize));
    curl_easy_setopt(oCurl, CURLOPT_POSTQUOTE, oList.get());
    pace(TransferPace::forFile(_Settings._Connection._TimeoutSeconds), nSize, nSize > 0);
    Outcome oOutcome = perform();
    _Source = nullptr;
    _SourceText = nullptr;
    return oOutcome;
}

Outcome SftpConnection::download(const std::string& cPath, std::string& cContent) {
    prepare(url(_Settings._Connection._Host, cPath, false));
    cContent.clear();
    _Sink = &cContent;
    _SinkLimit = nDownloadLimit;
    pace(TransferPace::forSmallData(_Settings._Connection._TimeoutSeconds), 0, true);
    return perform();
}

void SftpConnection::pace(const TransferPace& oPace, std::uint64_t nExpected, bool bStoppable) {
    _Pace = oPace;
    _Expected = nExpected;
    _Stoppable = bStoppable;
    _StoppedBy = 0;
    _Verdict = TransferPace::Verdict::Going;
    _Started = std::chrono::steady_clock::now();
    _Elapsed = 0;
    _Moving = 0;
    _Moved = 0;
}

void SftpConnection::refuseKey(bool bChanged, const std::string& cBlob) {
    HostKey oKey(cBlob);
    const HostAddress& oHost = _Settings._Connection._Host;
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
                      " then add the key with: ssh-keyscan " + cPort + oHost.name() + " >> " + cFile;
    }
}

int SftpConnection::onProgress(void* pSelf, curl_off_t nDownTotal, curl_off_t nDownNow,
                               curl_off_t /*nUpTotal*/, curl_off_t nUpNow) {
    SftpConnection* oSelf = static_cast<SftpConnection*>(pSelf);
    auto oNow = std::chrono::steady_clock::now();
    oSelf->_Elapsed = std::chrono::duration<double>(oNow - oSelf->_Started).count();
    std::uint64_t nMoved = static_cast<std::uint64_t>(nDownNow + nUpNow);
    if (oSelf->_Moved == 0 && nMoved > 0) {
        oSelf->_FirstByte = oNow;
    }
    oSelf->_Moved = nMoved;
    if (nMoved > 0) {
        oSelf->_Moving = std::chrono::duration<double>(oNow - oSelf->_FirstByte).count();
    }
    std::uint64_t nExpected = oSelf->_Expected;
    if (nExpected == 0 && nDownTotal > 0) {
        nExpected = static_cast<std::uint64_t>(nDownTotal);
    }
    bool bDataLeft = oSelf->_Expected == 0 || oSelf->_Moved < oSelf->_Expected;
    if (oSelf->_Stoppable && bDataLeft && StopSignal::received() != 0) {
        oSelf->_StoppedBy = StopSignal::received();
        return 1;
    }
    if (oSelf->_Watcher && oSelf->_Expected > 0 && nUpNow > 0) {
        oSelf->_Watcher(nMoved, oSelf->_Moving);
    }
    oSelf->_Verdict = oSelf->_Pace.judge(oSelf->_Elapsed, oSelf->_Moving, oSelf->_Moved, nExpected);
    return oSelf->_Verdict == TransferPace::Verdict::Going ? 0 : 1;
}

std::size_t SftpConnection::onWrite(char* cData, std::size_t nSize, std::size_t nCount,
                                    void* pSelf) {
    SftpConnection* oSelf = static_cast<SftpConnection*>(pSelf);
    std::size_t nBytes = nSize * nCount;
    if (oSelf->_Sink == nullptr) {
        return nBytes;
    }
    if (oSelf->_Sink->size() + nBytes > oSelf->_SinkLimit) {
        oSelf->_Overflowed = true;
        return 0;
    }
    oSelf->_Sink->append(cData, nBytes);
    return nBytes;
}

std::size_t SftpConnection::onRead(char* cData, std::size_t nSize, std::size_t nCount,
                                   void* pSelf) {
    SftpConnection* oSelf = static_cast<SftpConnection*>(pSelf);
    std::size_t nRoom = nSize * nCount;
    if (oSelf->_SourceText != nullptr) {
        std::size_t nLeft = oSelf->_SourceText->size() - oSelf->_SourceOffset;
        std::size_t nTake = nLeft < nRoom ? nLeft : nRoom;
        oSelf->_SourceText->copy(cData, nTake, oSelf->_SourceOffset);
        oSelf->_SourceOffset += nTake;
        return nTake;
    }
    if (oSelf->_Source == nullptr) {
        return CURL_READFUNC_ABORT;
    }
    oSelf->_Source->read(cData, static_cast<std::streamsize>(nRoom));
    std::streamsize nRead = oSelf->_Source->gcount();
    if (oSelf->_Source->bad() || (nRead == 0 && !oSelf->_Source->eof())) {
        return CURL_READFUNC_ABORT;
    }
    return static_cast<std::size_t>(nRead);
}

}  // namespace ftpdeploy
