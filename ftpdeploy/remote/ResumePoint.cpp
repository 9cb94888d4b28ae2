/*
 * Decides where a broken upload goes on, checks the size it ends up with and counts the bytes sent
 * more than once.
 */
#include "remote/ResumePoint.h"

#include <algorithm>
#include <string>

namespace ftpdeploy {

std::uint64_t ResumePoint::from(std::optional<std::uint64_t> nOnServer, std::uint64_t nSize) {
    return nOnServer && *nOnServer <= nSize ? *nOnServer : 0;
}

bool ResumePoint::resumable(const Outcome& oOutcome) {
    return oOutcome.passing() && !oOutcome.cannotWrite();
}

Outcome ResumePoint::checked(const Outcome& oAsked, std::optional<std::uint64_t> nOnServer,
                             std::uint64_t nSize) {
    // A size the server did not report equals no nSize, so it counts as broken too.
    if (!oAsked.ok() || nOnServer == nSize) {
        return oAsked;
    }
    return Outcome(Failure::Broken,
                   "the resumed upload holds " +
                       (nOnServer ? std::to_string(*nOnServer) : std::string("an unknown number of")) +
                       " bytes on the server, not " + std::to_string(nSize));
}

void ResumePoint::tried(std::uint64_t nOffset, std::uint64_t nSent) {
    ++_Tries;
    std::uint64_t nEnd = nOffset + nSent;
    if (_Reach > nOffset) {
        // Only the overlap counts: after a try that reached 100, one from 60 sending 70 adds
        // min(130, 100) - 60 = 40.
        _Resent += std::min(nEnd, _Reach) - nOffset;
    }
    _Reach = std::max(_Reach, nEnd);
}

}  // namespace ftpdeploy
