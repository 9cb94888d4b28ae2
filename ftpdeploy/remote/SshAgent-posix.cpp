#include "remote/SshAgent.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ftpdeploy {

namespace {

constexpr unsigned char nRequestIdentities = 11;
// An agent with many keys answers in a few KiB.
constexpr std::size_t nAnswerLimit = 256 * 1024;

class Socket {
public:
    explicit Socket(int nFd) : _Fd(nFd) {}
    ~Socket() {
        if (_Fd >= 0) {
            close(_Fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return _Fd; }

private:
    int _Fd;
};

// Reads nCount bytes before the deadline; "" and false on a silent or closed agent.
bool receive(int nFd, std::size_t nCount, std::chrono::steady_clock::time_point oDeadline,
             std::string& cData, std::string& cProblem) {
    cData.clear();
    while (cData.size() < nCount) {
        auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                         oDeadline - std::chrono::steady_clock::now())
                         .count();
        pollfd oPoll{nFd, POLLIN, 0};
        if (nLeft <= 0 || poll(&oPoll, 1, static_cast<int>(nLeft)) <= 0) {
            cProblem = "it does not answer";
            return false;
        }
        char aBuffer[4096];
        ssize_t nRead = recv(nFd, aBuffer, std::min(sizeof aBuffer, nCount - cData.size()), 0);
        if (nRead <= 0) {
            cProblem = nRead == 0 ? "it closed the connection"
                                  : std::string("cannot read from it: ") + std::strerror(errno);
            return false;
        }
        cData.append(aBuffer, static_cast<std::size_t>(nRead));
    }
    return true;
}

}  // namespace

SshAgent SshAgent::find(int nSeconds) {
    SshAgent oAgent;
    const char* cSocket = std::getenv("SSH_AUTH_SOCK");
    if (cSocket == nullptr || *cSocket == '\0') {
        return oAgent;
    }
    oAgent._Name = std::string("the agent at ") + cSocket + " (SSH_AUTH_SOCK)";
    sockaddr_un oAddress{};
    oAddress.sun_family = AF_UNIX;
    if (std::strlen(cSocket) >= sizeof oAddress.sun_path) {
        oAgent._Problem = "its path is too long for a socket";
        return oAgent;
    }
    std::strcpy(oAddress.sun_path, cSocket);
    Socket oSocket(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (oSocket.fd() < 0 ||
        connect(oSocket.fd(), reinterpret_cast<sockaddr*>(&oAddress), sizeof oAddress) != 0) {
        oAgent._Problem = std::string("cannot connect to it: ") + std::strerror(errno);
        return oAgent;
    }
    const char aRequest[] = {0, 0, 0, 1, static_cast<char>(nRequestIdentities)};
    if (send(oSocket.fd(), aRequest, sizeof aRequest, MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(sizeof aRequest)) {
        oAgent._Problem = std::string("cannot write to it: ") + std::strerror(errno);
        return oAgent;
    }
    auto oDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    std::string cLength;
    std::string cAnswer;
    if (!receive(oSocket.fd(), 4, oDeadline, cLength, oAgent._Problem)) {
        return oAgent;
    }
    std::size_t nLength = 0;
    for (char cByte : cLength) {
        nLength = (nLength << 8) | static_cast<unsigned char>(cByte);
    }
    if (nLength == 0 || nLength > nAnswerLimit ||
        !receive(oSocket.fd(), nLength, oDeadline, cAnswer, oAgent._Problem)) {
        if (oAgent._Problem.empty()) {
            oAgent._Problem = "its answer is no list of keys";
        }
        return oAgent;
    }
    if (!readIdentities(cAnswer, oAgent._Types)) {
        oAgent._Problem = "its answer is no list of keys";
        return oAgent;
    }
    if (oAgent._Types.empty()) {
        oAgent._Problem = "it holds no key";
        return oAgent;
    }
    oAgent._Usable = true;
    return oAgent;
}

}  // namespace ftpdeploy
