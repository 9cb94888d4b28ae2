#include "remote/FtpConnection.h"

#include <curl/curl.h>

#include <algorithm>

#include "base/RemotePath.h"
#include "base/TextLines.h"

namespace ftpdeploy {

namespace {

// Connecting (libcurl counts the data connection's too, from the request's
// start) and each reply may take twice the -timeout, and so may a data
// connection that moves nothing at all; TransferPace judges the rest.
constexpr long nReplyUnits = 2;

long tlsVersions(bool bOnlyTls12) {
    long nVersions = static_cast<long>(CURL_SSLVERSION_TLSv1_2);
    return bOnlyTls12 ? nVersions | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2) : nVersions;
}

CURL* handle(void* pCurl) {
    return static_cast<CURL*>(pCurl);
}

// libcurl's debug callback: the commands it sends and the replies it gets.
int onDebug(CURL* /*oCurl*/, curl_infotype nType, char* cData, std::size_t nSize, void* pSettings) {
    if (nType != CURLINFO_HEADER_OUT && nType != CURLINFO_HEADER_IN) {
        return 0;
    }
    const ConnectionSettings& oSettings = *static_cast<const ConnectionSettings*>(pSettings);
    std::string cText(cData, nSize);
    for (const std::string& cLine : TextLines::split(cText)) {
        if (nType == CURLINFO_HEADER_OUT) {
            oSettings._Dialogue("> " + (cLine.starts_with("PASS ") ? "PASS ***" : cLine));
        } else {
            oSettings._Dialogue("< " + ReplyReader::mask(cLine, oSettings._Password));
        }
    }
    return 0;
}

}  // namespace

FtpConnection::FtpConnection(const ConnectionSettings& oSettings)
    : _Settings(oSettings), _Curl(curl_easy_init()), _Multi(CurlTransfer::newMulti()) {
    _Transfer.onArrival([this] { _QuickAck.dataRead(); });
    _Replies.hide(std::make_shared<const std::string>(_Settings._Password));
}

FtpConnection::~FtpConnection() {
    // With QUIT.
    CurlTransfer::freeHandles(_Curl, _Multi);
    if (_Counted) {
        _Settings._Budget->closed();
    }
}

void FtpConnection::prepare(const std::string& cUrl) {
    if (!_Counted && _Settings._Budget) {
        _Settings._Budget->opened();
        _Counted = true;
    }
    if (_Fresh) {
        CurlTransfer::renewHandles(_Curl, _Multi);
        _Fresh = false;
    }
    CURL* oCurl = handle(_Curl);
    // Resets the options only: the open connection stays for reuse.
    curl_easy_reset(oCurl);
    _ErrorText.assign(CURL_ERROR_SIZE + 1, '\0');
    _Replies.clear();
    _Transfer.reset(TransferPace::forCommands(_Settings._TimeoutSeconds));

    curl_easy_setopt(oCurl, CURLOPT_URL, cUrl.c_str());
    // The URL's scheme and nothing else: ftps only for implicit TLS.
    curl_easy_setopt(oCurl, CURLOPT_PROTOCOLS_STR, _Settings._Host.urlScheme().c_str());
    curl_easy_setopt(oCurl, CURLOPT_USERNAME, _Settings._User.c_str());
    curl_easy_setopt(oCurl, CURLOPT_PASSWORD, _Settings._Password.c_str());
    curl_easy_setopt(oCurl, CURLOPT_ERRORBUFFER, _ErrorText.data());
    _Transfer.attach(oCurl);
    _QuickAck.attach(oCurl);
    CurlTransfer::keepOpen(oCurl, nReplyUnits * _Settings._TimeoutSeconds);
    // Every data connection's host and port would stay in libcurl's host
    // cache for a minute, and each request's end walks that whole cache: a
    // first publish would slow down with every file sent. The control
    // connection stays open, so nothing needs the cache.
    curl_easy_setopt(oCurl, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    // Paths go whole into each command: no CWD, no dependence on the current folder.
    curl_easy_setopt(oCurl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    if (_Settings._Dialogue) {
        curl_easy_setopt(oCurl, CURLOPT_DEBUGFUNCTION, &onDebug);
        curl_easy_setopt(oCurl, CURLOPT_DEBUGDATA, &_Settings);
        curl_easy_setopt(oCurl, CURLOPT_VERBOSE, 1L);
    }
    _Uploading = false;
    _DataOpened = false;
    _LoopbackOnly = !_Settings._Tls && _Settings._Host.plainOnlyToLoopback();
    _RefusedPeer.clear();
    if (_LoopbackOnly) {
        // Through no proxy of the environment: the address judged is the server's.
        curl_easy_setopt(oCurl, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(oCurl, CURLOPT_HEADERFUNCTION, &FtpConnection::onHeader);
    curl_easy_setopt(oCurl, CURLOPT_HEADERDATA, this);
    if (_Settings._Tls) {
        // ALL: no USER before TLS stands, and no data connection without PROT P.
        curl_easy_setopt(oCurl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(oCurl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        curl_easy_setopt(oCurl, CURLOPT_SSLVERSION, tlsVersions(_Settings._OnlyTls12->load()));
        curl_easy_setopt(oCurl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(oCurl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (_Settings._CaBundle) {
            curl_blob oBundle{const_cast<char*>(_Settings._CaBundle->data()),
                              _Settings._CaBundle->size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(oCurl, CURLOPT_CAINFO_BLOB, &oBundle);
        } else if (!_Settings._CaFile.empty()) {
            curl_easy_setopt(oCurl, CURLOPT_CAINFO, _Settings._CaFile.c_str());
        }
        if (!_Settings._CaFolder.empty()) {
            curl_easy_setopt(oCurl, CURLOPT_CAPATH, _Settings._CaFolder.c_str());
        }
    } else {
        curl_easy_setopt(oCurl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    }
}

Outcome FtpConnection::perform(std::size_t nOwnCommands, std::vector<FtpReply>* pReplies) {
    CURL* oCurl = handle(_Curl);
    CURLcode nCode = static_cast<CURLcode>(CurlTransfer::drive(_Multi, _Curl));
    long nResponse = 0;
    curl_easy_getinfo(oCurl, CURLINFO_RESPONSE_CODE, &nResponse);
    if (_Settings._Tls && nResponse == 522) {
        // The data connection could not reuse the TLS session: once more, on TLS 1.2.
        if (!_Settings._OnlyTls12->exchange(true) && _Settings._Note) {
            _Settings._Note("note: the server requires TLS session reuse, which fails with TLS 1.3:"
                            " going on with TLS 1.2");
        }
        CURL* oAgain = curl_easy_duphandle(oCurl);
        curl_easy_cleanup(oCurl);
        _Curl = oCurl = oAgain;
        curl_easy_setopt(oCurl, CURLOPT_SSLVERSION, tlsVersions(true));
        rewind();
        nCode = static_cast<CURLcode>(CurlTransfer::drive(_Multi, _Curl));
        nResponse = 0;
        curl_easy_getinfo(oCurl, CURLINFO_RESPONSE_CODE, &nResponse);
    }
    char* cPeer = nullptr;
    if (curl_easy_getinfo(oCurl, CURLINFO_PRIMARY_IP, &cPeer) == CURLE_OK && cPeer != nullptr) {
        _Peer = cPeer;
    }
    if (!_RefusedPeer.empty()) {
        // Stopped at the greeting: nothing was sent on this connection.
        _Fresh = true;
        return Outcome(Failure::NoTls, notLoopback(_RefusedPeer));
    }
    char* cEntry = nullptr;
    if (curl_easy_getinfo(oCurl, CURLINFO_FTP_ENTRY_PATH, &cEntry) == CURLE_OK && cEntry != nullptr &&
        cEntry[0] == '/') {
        _EntryPath = cEntry;
    }
    if (pReplies != nullptr) {
        // Nothing follows the raw commands, so theirs are the last replies.
        *pReplies = _Replies.last(nOwnCommands);
    }
    std::string cReply = _Replies.replies().empty() ? std::string() : _Replies.replies().back().text();
    Outcome oOutcome = Outcome::fromCurl(nCode, nResponse, cReply,
                                         ReplyReader::mask(_ErrorText.c_str(), _Settings._Password));
    if (oOutcome.failure() == Failure::NoTls && tlsWasAgreed()) {
        // TLS stood, so the refusal came after the login: PBSZ or PROT P.
        oOutcome = Outcome::protectionRefused(nResponse, cReply);
    }
    oOutcome = _Transfer.judge(nCode, oOutcome);
    if (oOutcome.interrupted()) {
        // A reply may still be on its way: this connection is given up.
        _Fresh = true;
    }
    switch (nCode) {
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        // libcurl took one reply for another: what follows on this connection
        // cannot be trusted.
        _Fresh = true;
        break;
    default:
        break;
    }
    const std::vector<FtpReply>& aAll = _Replies.replies();
    // 230: the login went through, whatever failed after it.
    bool bLoggedIn = std::any_of(aAll.begin(), aAll.end(),
                                 [](const FtpReply& oReply) { return oReply._Code == 230; });
    if (bLoggedIn || oOutcome.ok() || oOutcome.failure() == Failure::Rejected ||
        oOutcome.failure() == Failure::Local) {
        _LoggedIn = true;
        _Settings._LoginProven->store(true);
    } else if (oOutcome.failure() == Failure::Login && _Settings._LoginProven->load()) {
        // A server counting connections that are gone: ProFTPD's "530 Sorry, the
        // maximum number of clients (2) from your host are already connected".
        oOutcome = oOutcome.as(Failure::Broken,
                               "the server refused the login on a new connection (server: " +
                                   cReply + ")");
    }
    return oOutcome;
}

bool FtpConnection::tlsWasAgreed() const {
    if (_Settings._Host.security() == Security::ImplicitTls) {
        return true;
    }
    const std::vector<FtpReply>& aReplies = _Replies.replies();
    // 234: the server accepted AUTH TLS.
    return std::any_of(aReplies.begin(), aReplies.end(),
                       [](const FtpReply& oReply) { return oReply._Code == 234; });
}

Outcome FtpConnection::commands(const std::vector<std::string>& aCommands,
                                std::vector<FtpReply>& aReplies) {
    prepare(RemotePath::url(_Settings._Host, "/", true));
    CurlTransfer::Commands oList(aCommands);
    CURL* oCurl = handle(_Curl);
    curl_easy_setopt(oCurl, CURLOPT_QUOTE, oList.get());
    curl_easy_setopt(oCurl, CURLOPT_NOBODY, 1L);
    return perform(aCommands.size(), &aReplies);
}

Outcome FtpConnection::logIn() {
    std::vector<FtpReply> aReplies;
    return commands({}, aReplies);
}

Outcome FtpConnection::list(const std::string& cFolder, std::string& cListing) {
    return listing(cFolder, "MLSD", cListing);
}

Outcome FtpConnection::listLong(const std::string& cFolder, bool bAll, std::string& cListing) {
    return listing(cFolder, bAll ? "LIST -a" : "LIST", cListing);
}

Outcome FtpConnection::names(const std::string& cFolder, std::vector<std::string>& aNames) {
    aNames.clear();
    std::string cText;
    // vsftpd leaves out dot names unless asked with -a.
    Outcome oOutcome = listing(cFolder, "NLST -a", cText);
    if (oOutcome.failure() == Failure::Rejected) {
        // pyftpdlib takes -a for a name; it lists dot names without it.
        oOutcome = listing(cFolder, "NLST", cText);
    }
    if (!oOutcome.ok()) {
        return oOutcome;
    }
    for (const std::string& cLine : TextLines::split(cText)) {
        // Some servers give each name with its folder.
        std::string cName = RemotePath::leaf(cLine);
        if (!cName.empty() && cName != "." && cName != "..") {
            aNames.push_back(cName);
        }
    }
    return oOutcome;
}

Outcome FtpConnection::listing(const std::string& cFolder, const char* cCommand,
                               std::string& cText) {
    prepare(RemotePath::url(_Settings._Host, cFolder, true));
    _Transfer.receive(cText, nDownloadLimit);
    _Transfer.pace(TransferPace::forSmallData(_Settings._TimeoutSeconds), 0, true);
    curl_easy_setopt(handle(_Curl), CURLOPT_CUSTOMREQUEST, cCommand);
    return perform(0, nullptr);
}

Outcome FtpConnection::stat(const std::string& cPath, std::optional<std::uint64_t>& nSize,
                            std::optional<std::int64_t>& nTime) {
    prepare(RemotePath::url(_Settings._Host, cPath, false));
    CurlTransfer::askFacts(_Curl);
    Outcome oOutcome = perform(0, nullptr);
    CurlTransfer::fileFacts(_Curl, oOutcome, nSize, nTime);
    return oOutcome;
}

Outcome FtpConnection::upload(const std::string& cPath, const std::filesystem::path& oLocal,
                              const std::string& cText, const std::vector<std::string>& aAfter,
                              std::vector<FtpReply>& aReplies, std::uint64_t nOffset) {
    std::ifstream oFile;
    std::uint64_t nSize = 0;
    Outcome oOpened = CurlTransfer::openSource(oLocal, cText, oFile, nSize);
    if (!oOpened.ok()) {
        return oOpened;
    }
    prepare(RemotePath::url(_Settings._Host, cPath, false));
    CurlTransfer::Commands oList(aAfter);
    nSize = _Transfer.upload(_Curl, oLocal, oFile, cText, nSize, nOffset, oList);
    return sendData(nSize, aAfter.size(), &aReplies);
}

Outcome FtpConnection::sendData(std::uint64_t nExpected, std::size_t nOwnCommands,
                                std::vector<FtpReply>* pReplies) {
    _Transfer.pace(TransferPace::forFile(_Settings._TimeoutSeconds), nExpected, true);
    _Transfer.untilReply();
    _Uploading = true;
    Outcome oOutcome = perform(nOwnCommands, pReplies);
    _LastSent = CurlTransfer::uploaded(_Curl);
    _Transfer.sent();
    return oOutcome;
}

Outcome FtpConnection::uploadAt(const std::string& cPath, const std::filesystem::path& oLocal,
                                const std::string& cText, std::uint64_t nOffset,
                                std::uint64_t nLength) {
    std::ifstream oFile;
    std::uint64_t nSize = 0;
    Outcome oOpened = CurlTransfer::openSource(oLocal, cText, oFile, nSize);
    if (!oOpened.ok()) {
        return oOpened;
    }
    if (!oLocal.empty() && (nOffset > nSize || nLength > nSize - nOffset)) {
        return Outcome(Failure::Local, "the local file is shorter than it was");
    }
    prepare(RemotePath::url(_Settings._Host, cPath, false));
    // From 0 a plain STOR, which truncates.
    CurlTransfer::Commands oBefore(nOffset == 0 ? std::vector<std::string>()
                                                : std::vector<std::string>{"REST " + std::to_string(nOffset)});
    _Transfer.uploadRange(_Curl, oLocal, oFile, cText, nOffset, nLength, oBefore);
    return sendData(oLocal.empty() ? cText.size() : nLength, 0, nullptr);
}

Outcome FtpConnection::download(const std::string& cPath, std::string& cContent) {
    prepare(RemotePath::url(_Settings._Host, cPath, false));
    _Transfer.receive(cContent, nDownloadLimit);
    // The limit above bounds it: no SIZE round trip first.
    curl_easy_setopt(handle(_Curl), CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    _Transfer.pace(TransferPace::forSmallData(_Settings._TimeoutSeconds), 0, true);
    return perform(0, nullptr);
}

void FtpConnection::rewind() {
    std::fill(_ErrorText.begin(), _ErrorText.end(), '\0');
    _DataOpened = false;
    _Replies.clear();
    _Transfer.rewind();
    // The request starts again, perhaps on a new control connection.
    _QuickAck.attach(_Curl);
}

std::string FtpConnection::notLoopback(const std::string& cPeer) {
    return "the address connected to, " + (cPeer.empty() ? std::string("unknown") : cPeer) +
           ", is not a loopback address, and plain FTP goes only to this machine";
}

std::size_t FtpConnection::onHeader(char* cData, std::size_t nSize, std::size_t nCount,
                                    void* pSelf) {
    FtpConnection* oSelf = static_cast<FtpConnection*>(pSelf);
    if (oSelf->_LoopbackOnly) {
        // libcurl sends USER only after it has read the greeting, which comes here first.
        char* cPeer = nullptr;
        curl_easy_getinfo(handle(oSelf->_Curl), CURLINFO_PRIMARY_IP, &cPeer);
        std::string cAddress = cPeer != nullptr ? cPeer : "";
        if (!HostAddress::isLoopbackAddress(cAddress)) {
            oSelf->_RefusedPeer = cAddress.empty() ? "?" : cAddress;
            return 0;
        }
    }
    oSelf->_QuickAck.replyRead();
    std::size_t nKnown = oSelf->_Replies.replies().size();
    oSelf->_Replies.feed(cData, nSize * nCount);
    const std::vector<FtpReply>& aReplies = oSelf->_Replies.replies();
    for (std::size_t nAt = nKnown; oSelf->_Uploading && nAt < aReplies.size(); ++nAt) {
        int nCode = aReplies[nAt]._Code;
        if (nCode == 125 || nCode == 150) {
            oSelf->_DataOpened = true;
        } else if (oSelf->_DataOpened && nCode >= 200) {
            // Before libcurl sends what follows the upload (POSTQUOTE).
            oSelf->_Transfer.settle();
        }
    }
    return nSize * nCount;
}

}  // namespace ftpdeploy
