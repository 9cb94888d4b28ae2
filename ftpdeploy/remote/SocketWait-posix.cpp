#include <poll.h>

#include "remote/SocketWait.h"

namespace ftpdeploy {

bool SocketWait::ready(std::uintptr_t nSocket, bool bRead, bool bWrite, int nMs) {
    short nEvents = static_cast<short>((bRead ? POLLIN : 0) | (bWrite ? POLLOUT : 0));
    pollfd oWanted{static_cast<int>(nSocket), nEvents, 0};
    return ::poll(&oWanted, 1, nMs) > 0 && (oWanted.revents & nEvents) != 0;
}

}  // namespace ftpdeploy
