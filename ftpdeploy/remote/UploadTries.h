#pragma once

#include <cstdint>
#include <optional>

#include "remote/RemoteSite.h"
#include "remote/ReplaceProtocol.h"
#include "remote/ResumePoint.h"
#include "remote/RetryPolicy.h"

namespace ftpdeploy {

// The tries of one upload under one temporary name, over a connection of
// either protocol (FtpConnection, SftpConnection: stat, watch, lastSent,
// renew, hasLoggedIn) and the replace protocol's channel over it.
class UploadTries {
public:
    Replacement _Job;
    ResumePoint _Point;

    // One try; after the last one no temporary stays. bSpare: the
    // connection is a spare one, given up when it never logged in.
    template <class Connection>
    Outcome attempt(Connection& oConnection, ReplaceProtocol& oProtocol, ReplaceChannel& oChannel,
                    const SiteUpload& oUpload, bool bSpare) {
        std::uint64_t nOffset = 0;
        Outcome oOutcome;
        if (_Broke && !oUpload._Local.empty() && oChannel.resumes(_Job._Temporary)) {
            // Where the server's temporary ends; one it does not report is sent anew.
            std::optional<std::uint64_t> nSize;
            std::optional<std::int64_t> nTime;
            oOutcome = oConnection.stat(_Job._Temporary, nSize, nTime);
            nOffset = ResumePoint::from(oOutcome.ok() ? nSize : std::nullopt, oUpload._Size);
        }
        if (!oOutcome.passing()) {
            oConnection.watch([&oUpload, nOffset](std::uint64_t nSent, double nSeconds) {
                if (oUpload._Progress) {
                    oUpload._Progress(nOffset + nSent, nSeconds);
                }
            });
            oOutcome = oProtocol.publish(oChannel, _Job, oUpload, nOffset);
            _Point.tried(nOffset, oConnection.lastSent());
        }
        _Broke = ResumePoint::resumable(oOutcome);
        oOutcome = RetryPolicy::settle(oOutcome, _LastResponse);
        _LastResponse = oOutcome.response();
        ++_Tries;
        bool bGivenUp = bSpare && !oConnection.hasLoggedIn();
        // Stopped under way: no new connection to wait for; the next run removes the temporary.
        bool bLeft = oOutcome.interrupted() && _Job._Aside.empty();
        if (!oOutcome.ok() && !bGivenUp && !bLeft && RetryPolicy::isLast(oOutcome, _Tries)) {
            if (oOutcome.passing()) {
                oConnection.renew();
            }
            oProtocol.abandon(oChannel, _Job);
        }
        return oOutcome;
    }

private:
    int _Tries = 0;
    // The reply code of the try before, 0 for none.
    long _LastResponse = 0;
    // The last try broke off: the next goes on from where the temporary ends.
    bool _Broke = false;
};

}  // namespace ftpdeploy
