#include "remote/SocketWait.h"

namespace ftpdeploy {

bool SocketWait::writable(std::uintptr_t nSocket) {
    return ready(nSocket, false, true, 0);
}

void SocketWait::until(std::uintptr_t nSocket, bool bWrite, int nMs) {
    ready(nSocket, true, bWrite, nMs);
}

}  // namespace ftpdeploy
