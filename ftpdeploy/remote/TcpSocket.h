#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ftpdeploy {

// A TCP connection of the tool's own (not libcurl's), for libssh2: made
// within a bound, then blocking, with Nagle off.
class TcpSocket {
public:
    // To cHost (a name or an address) and nPort, trying its addresses in
    // turn, each within nMs; empty, with cError saying why, when none answers.
    static std::optional<std::uintptr_t> open(const std::string& cHost, int nPort, int nMs,
                                              std::string& cError);
    static void close(std::uintptr_t nSocket);
    // Both ways, so that a call waiting on it returns; it stays to be closed.
    static void shutDown(std::uintptr_t nSocket);
};

}  // namespace ftpdeploy
