/*
 * Opens TCP connections over POSIX sockets with a bound on each connect, and hands them out as
 * plain integers. open() resolves the host and goes through its addresses until connected()
 * succeeds with one. The caller owns the number until close(); shutDown() ends the traffic but
 * leaves the descriptor to be closed.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remote/TcpSocket.h"

namespace ftpdeploy {

namespace {

// Connects in non-blocking mode so that poll() can bound the wait, then restores the old flags. On
// failure the socket is left for the caller to close.
bool connected(int nSocket, const addrinfo& oAddress, int nMs, std::string& cError) {
    int nFlags = ::fcntl(nSocket, F_GETFL, 0);
    ::fcntl(nSocket, F_SETFL, nFlags | O_NONBLOCK);
    int nError = 0;
    if (::connect(nSocket, oAddress.ai_addr, oAddress.ai_addrlen) != 0) {
        nError = errno;
        if (nError == EINPROGRESS) {
            pollfd oWanted{nSocket, POLLOUT, 0};
            int nReady = ::poll(&oWanted, 1, nMs);
            socklen_t nLength = sizeof(nError);
            nError = nReady <= 0 ? ETIMEDOUT : 0;
            // A socket also turns writable when its connect fails, so only SO_ERROR tells; 0 means
            // connected.
            if (nReady > 0 && ::getsockopt(nSocket, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0) {
                nError = errno;
            }
        }
    }
    if (nError != 0) {
        cError = std::strerror(nError);
        return false;
    }
    ::fcntl(nSocket, F_SETFL, nFlags);
    int nOn = 1;
    ::setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
    return true;
}

}  // namespace

std::optional<std::uintptr_t> TcpSocket::open(const std::string& cHost, int nPort, int nMs,
                                              std::string& cError) {
    addrinfo oHints{};
    oHints.ai_family = AF_UNSPEC;
    oHints.ai_socktype = SOCK_STREAM;
    addrinfo* pFound = nullptr;
    int nCode = ::getaddrinfo(cHost.c_str(), std::to_string(nPort).c_str(), &oHints, &pFound);
    if (nCode != 0) {
        cError = ::gai_strerror(nCode);
        return std::nullopt;
    }
    std::optional<std::uintptr_t> nOpen;
    // The bound is per address: three silent ones with nMs 5000 take up to 15 s, the name lookup
    // not counted. cError keeps the last failure, and may be set even when a later address
    // succeeds.
    for (addrinfo* pAt = pFound; pAt != nullptr && !nOpen; pAt = pAt->ai_next) {
        // SOCK_CLOEXEC keeps programs started by this process from inheriting the connection.
        int nSocket = ::socket(pAt->ai_family, pAt->ai_socktype | SOCK_CLOEXEC, pAt->ai_protocol);
        if (nSocket < 0) {
            cError = std::strerror(errno);
        } else if (connected(nSocket, *pAt, nMs, cError)) {
            nOpen = static_cast<std::uintptr_t>(nSocket);
        } else {
            ::close(nSocket);
        }
    }
    ::freeaddrinfo(pFound);
    return nOpen;
}

void TcpSocket::close(std::uintptr_t nSocket) {
    ::close(static_cast<int>(nSocket));
}

void TcpSocket::shutDown(std::uintptr_t nSocket) {
    ::shutdown(static_cast<int>(nSocket), SHUT_RDWR);
}

}  // namespace ftpdeploy
