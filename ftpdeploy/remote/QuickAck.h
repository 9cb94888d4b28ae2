#pragma once

#include <cstdint>

namespace ftpdeploy {

// Acknowledges the server's replies on the control connection at once,
// where the system allows it (Linux: TCP_QUICKACK; elsewhere nothing). A
// server that writes its final reply behind Nagle (150, then 226 in a small
// write of its own, without TCP_NODELAY) holds the 226 until the 150 is
// acknowledged, and a delayed acknowledgement costs about 40 ms a file.
// Downloads (listings, the state file) are acknowledged at once too: a
// server that writes its last data or its TLS close behind Nagle (Pure-FTPd
// over TLS) holds the end of every listing 40 ms otherwise.
class QuickAck {
public:
    // For the next request on pCurl: the socket libcurl opens before the
    // request's first reply is its new control connection.
    void attach(void* pCurl);
    // A reply line came in. Linux leaves quick-ack mode by itself, so this
    // sets it again after every read.
    void replyRead();
    // Data of a download came in on the request's data connection.
    void dataRead();
    // libcurl opened a socket for a connection of the request (libcurl's
    // socket option callback).
    void opened(std::uintptr_t nSocket);

private:
    // The platform's part: acknowledge what came in at once, and from now on.
    static void acknowledgeAtOnce(std::uintptr_t nSocket);

    bool _Known = false;
    std::uintptr_t _Control = 0;
    bool _ReplySeen = false;
    // The data connection of the request, once opened.
    bool _DataKnown = false;
    std::uintptr_t _Data = 0;
};

}  // namespace ftpdeploy
