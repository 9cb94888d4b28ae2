#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "remote/QuickAck.h"

namespace ftpdeploy {

void QuickAck::acknowledgeAtOnce(std::uintptr_t nSocket) {
    // A pending acknowledgement goes out now, and the next ones at once,
    // until the system goes back to delaying them.
    int nOn = 1;
    ::setsockopt(static_cast<int>(nSocket), IPPROTO_TCP, TCP_QUICKACK, &nOn, sizeof(nOn));
}

}  // namespace ftpdeploy
