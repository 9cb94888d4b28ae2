#include <winsock2.h>

#include "remote/SocketWait.h"

namespace ftpdeploy {

bool SocketWait::ready(std::uintptr_t nSocket, bool bRead, bool bWrite, int nMs) {
    short nEvents = static_cast<short>((bRead ? POLLRDNORM : 0) | (bWrite ? POLLWRNORM : 0));
    WSAPOLLFD oWanted{static_cast<SOCKET>(nSocket), nEvents, 0};
    return ::WSAPoll(&oWanted, 1, nMs) > 0 && (oWanted.revents & nEvents) != 0;
}

}  // namespace ftpdeploy
