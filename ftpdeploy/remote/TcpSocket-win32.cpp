/*
 * Opens TCP connections over Winsock with a bound on each connect, and hands them out as plain
 * integers. open() resolves the host and tries its addresses in turn through connected(), which
 * leaves a successful socket blocking. The process must have started Winsock before the first
 * call. The caller owns the number until close(); shutDown() ends the traffic but does not free
 * the socket.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "remote/TcpSocket.h"

namespace ftpdeploy {

namespace {

// Gives the bare number. getaddrinfo() returns Winsock codes too, so its failures are worded here
// as well.
std::string errorText(int nError) {
    return "Winsock error " + std::to_string(nError);
}

bool connected(SOCKET nSocket, const addrinfo& oAddress, int nMs, std::string& cError) {
    u_long nOn = 1;
    ::ioctlsocket(nSocket, FIONBIO, &nOn);
    int nError = 0;
    if (::connect(nSocket, oAddress.ai_addr, static_cast<int>(oAddress.ai_addrlen)) != 0) {
        nError = ::WSAGetLastError();
        // Winsock's answer for a non-blocking connect under way, where POSIX says EINPROGRESS.
        if (nError == WSAEWOULDBLOCK) {
            WSAPOLLFD oWanted{nSocket, POLLWRNORM, 0};
            int nReady = ::WSAPoll(&oWanted, 1, nMs);
            int nLength = sizeof(nError);
            // No event within nMs and a failed WSAPoll() both count as a timeout. After an event,
            // SO_ERROR replaces this 0 with the connect's real result.
            nError = nReady <= 0 ? WSAETIMEDOUT : 0;
            if (nReady > 0 && ::getsockopt(nSocket, SOL_SOCKET, SO_ERROR,
                                           reinterpret_cast<char*>(&nError), &nLength) != 0) {
                nError = ::WSAGetLastError();
            }
        }
    }
    if (nError != 0) {
        cError = errorText(nError);
        return false;
    }
    // Winsock cannot be asked for a socket's mode, so blocking is set outright instead of
    // restoring a saved state.
    u_long nOff = 0;
    ::ioctlsocket(nSocket, FIONBIO, &nOff);
    BOOL bOn = TRUE;
    ::setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&bOn), sizeof(bOn));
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
        cError = errorText(nCode);
        return std::nullopt;
    }
    std::optional<std::uintptr_t> nOpen;
    for (addrinfo* pAt = pFound; pAt != nullptr && !nOpen; pAt = pAt->ai_next) {
        SOCKET nSocket = ::socket(pAt->ai_family, pAt->ai_socktype, pAt->ai_protocol);
        // SOCKET is unsigned, so a test for a negative value would not catch the failure.
        if (nSocket == INVALID_SOCKET) {
            cError = errorText(::WSAGetLastError());
        } else if (connected(nSocket, *pAt, nMs, cError)) {
            // SOCKET is as wide as a pointer, which is why the shared interface uses
            // std::uintptr_t and not int.
            nOpen = static_cast<std::uintptr_t>(nSocket);
        } else {
            ::closesocket(nSocket);
        }
    }
    ::freeaddrinfo(pFound);
    return nOpen;
}

void TcpSocket::close(std::uintptr_t nSocket) {
    ::closesocket(static_cast<SOCKET>(nSocket));
}

void TcpSocket::shutDown(std::uintptr_t nSocket) {
    ::shutdown(static_cast<SOCKET>(nSocket), SD_BOTH);
}

}  // namespace ftpdeploy
