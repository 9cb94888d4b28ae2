#include "remote/Outcome.h"

#include <curl/curl.h>

namespace ftpdeploy {

namespace {

// Where a message quotes the server.
const std::string cServerSays = "server: ";

// The server's replies that it has no room for another connection or login.
bool saysTooMany(long nResponse) {
    return nResponse == 421 || nResponse == 530;
}

// A 4xx reply is passing by definition, but 452 says the disk is full.
Failure byReply(long nResponse) {
    return (nResponse >= 400 && nResponse < 500 && nResponse != 452) ? Failure::Broken
                                                                     : Failure::Rejected;
}

Failure classify(int nCurlCode, long nResponse) {
    switch (static_cast<CURLcode>(nCurlCode)) {
    case CURLE_OK:
        return Failure::None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return Failure::Unreachable;
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        // 421 at the greeting: the server is full for now.
        return nResponse == 421 ? Failure::Broken : Failure::Unreachable;
    case CURLE_LOGIN_DENIED:
        return Failure::Login;
    case CURLE_USE_SSL_FAILED:
        return Failure::NoTls;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return Failure::Tls;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return Failure::Rejected;
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_REMOTE_FILE_EXISTS:
    case CURLE_FTP_COULDNT_SET_TYPE:
        return byReply(nResponse);
    case CURLE_PARTIAL_FILE:
        // The data went, and the final reply says the server could not keep it.
        return nResponse == 452 || nResponse == 552 ? Failure::Rejected : Failure::Broken;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
        return Failure::Local;
    default:
        // A refusal of the server that libcurl took for something else: ProFTPD
        // answers a refused STOR with 550 and resets the data connection, which
        // libcurl reads as a bad reply to PASV.
        return nResponse >= 550 && nResponse <= 559 ? Failure::Rejected : Failure::Broken;
    }
}

}  // namespace

Outcome::Outcome(Failure nFailure, std::string cMessage)
    : _Failure(nFailure), _Message(std::move(cMessage)) {}

Outcome Outcome::fromCurl(int nCurlCode, long nResponse, const std::string& cReply,
                          const std::string& cError) {
    Outcome oOutcome;
    oOutcome._Failure = classify(nCurlCode, nResponse);
    oOutcome._Response = nResponse;
    oOutcome._CurlCode = nCurlCode;
    oOutcome._Reply = cReply;
    if (oOutcome.ok()) {
        return oOutcome;
    }
    // libcurl's texts may hold the URL, which never holds the password.
    std::string cMessage =
        cError.empty() ? std::string(curl_easy_strerror(static_cast<CURLcode>(nCurlCode))) : cError;
    if (nResponse == 421 && !cReply.empty()) {
        // libcurl says "Timeout was reached" when the server said goodbye.
        cMessage = "the server closed the connection";
    }
    // The server's own words, where they tell the reason.
    bool bServerSays = oOutcome._Failure == Failure::Login || oOutcome._Failure == Failure::NoTls ||
                       oOutcome._Failure == Failure::Rejected || oOutcome._Failure == Failure::Broken;
    if (bServerSays && !cReply.empty() && cMessage.find(cReply) == std::string::npos) {
        cMessage += " (" + cServerSays + cReply + ")";
    }
    oOutcome._Message = cMessage;
    return oOutcome;
}

Outcome Outcome::refused(long nCode, const std::string& cReply) {
    return Outcome(byReply(nCode), serverSays(cReply));
}

std::string Outcome::serverSays(const std::string& cWords) {
    return cServerSays + cWords;
}

Outcome Outcome::protectionRefused(long nResponse, const std::string& cReply) {
    Outcome oOutcome(Failure::Tls,
                     "the server refused to protect the file transfers with TLS (PROT P)");
    oOutcome._Response = nResponse;
    oOutcome._CurlCode = CURLE_USE_SSL_FAILED;
    if (!cReply.empty()) {
        oOutcome._Message += " (" + cServerSays + cReply + ")";
    }
    return oOutcome;
}

Outcome Outcome::as(Failure nFailure, const std::string& cMessage) const {
    Outcome oOutcome = *this;
    oOutcome._Failure = nFailure;
    oOutcome._Message = cMessage;
    return oOutcome;
}

bool Outcome::untrustedCertificate() const {
    return _Failure == Failure::Tls && _CurlCode == CURLE_PEER_FAILED_VERIFICATION &&
           (_Message.find("issuer") != std::string::npos ||
            _Message.find("self-signed") != std::string::npos ||
            _Message.find("self signed") != std::string::npos);
}

bool Outcome::handshakeFailed() const {
    return _CurlCode == CURLE_SSL_CONNECT_ERROR;
}

bool Outcome::commandRefused() const {
    return _CurlCode == CURLE_QUOTE_ERROR;
}

bool Outcome::passing() const {
    return _Failure == Failure::Broken || _Failure == Failure::Unreachable;
}

bool Outcome::serverFull() const {
    return passing() && saysTooMany(_Response);
}

bool Outcome::cannotWrite() const {
    return passing() && _Response == 451;
}

std::string Outcome::refusal() const {
    if (saysTooMany(_Response) && !_Reply.empty()) {
        return "too many connections (" + cServerSays + _Reply + ")";
    }
    return _Message;
}

std::string Outcome::serverWords() const {
    return _Message.rfind(cServerSays, 0) == 0 ? _Message.substr(cServerSays.size()) : _Message;
}

}  // namespace ftpdeploy
