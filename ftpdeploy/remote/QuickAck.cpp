#include "remote/QuickAck.h"

#include <curl/curl.h>

namespace ftpdeploy {

namespace {

int onSocket(void* pSelf, curl_socket_t nSocket, curlsocktype nPurpose) {
    if (nPurpose == CURLSOCKTYPE_IPCXN) {
        static_cast<QuickAck*>(pSelf)->opened(static_cast<std::uintptr_t>(nSocket));
    }
    return CURL_SOCKOPT_OK;
}

}  // namespace

void QuickAck::attach(void* pCurl) {
    CURL* oCurl = static_cast<CURL*>(pCurl);
    curl_easy_setopt(oCurl, CURLOPT_SOCKOPTFUNCTION, &onSocket);
    curl_easy_setopt(oCurl, CURLOPT_SOCKOPTDATA, this);
    _ReplySeen = false;
    _DataKnown = false;
}

void QuickAck::opened(std::uintptr_t nSocket) {
    // A data connection opens only after the replies to the commands that
    // set it up; a socket before any reply is the control connection, new
    // or replacing one that broke.
    if (!_ReplySeen) {
        _Control = nSocket;
        _Known = true;
    } else {
        _Data = nSocket;
        _DataKnown = true;
    }
}

void QuickAck::replyRead() {
    _ReplySeen = true;
    if (_Known) {
        acknowledgeAtOnce(_Control);
    }
}

void QuickAck::dataRead() {
    if (_DataKnown) {
        acknowledgeAtOnce(_Data);
    }
}

}  // namespace ftpdeploy
