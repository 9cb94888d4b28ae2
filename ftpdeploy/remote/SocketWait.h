#pragma once

#include <cstdint>

namespace ftpdeploy {

// A bounded wait on one socket that libcurl opened, where libcurl's own wait
// would return at once without anything to do.
class SocketWait {
public:
    // nSocket takes more data at once.
    static bool writable(std::uintptr_t nSocket);
    // Until nSocket has data to read (or room to write, where bWrite) or nMs passed.
    static void until(std::uintptr_t nSocket, bool bWrite, int nMs);

private:
    // The platform's part: whether nSocket became ready to read (bRead) or
    // to write (bWrite) within nMs.
    static bool ready(std::uintptr_t nSocket, bool bRead, bool bWrite, int nMs);
};

}  // namespace ftpdeploy
