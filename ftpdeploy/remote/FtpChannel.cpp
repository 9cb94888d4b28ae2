/*
 * Puts a file in place over FTP: the data goes to a temporary, which RNFR and RNTO then give its
 * final name. upload() takes one of three ways: in ranges over further connections, resumed from
 * an offset, or whole over this connection. After the first two the temporary's size is checked
 * before the rename is sent; in the third the rename goes along with the upload. The replies kept
 * in _Replies tell a refused rename from other failures and give the server's words.
 */
#include "remote/FtpChannel.h"

#include <algorithm>

#include "base/FtpTime.h"
#include "remote/FtpRanges.h"
#include "remote/ResumePoint.h"

namespace ftpdeploy {

namespace {

// The server's words as the messages quote them.
std::string why(const std::vector<FtpReply>& aReplies, const Outcome& oOutcome) {
    return Outcome::serverSays(aReplies.empty() ? oOutcome.message() : aReplies.back().text());
}

}  // namespace

FtpChannel::FtpChannel(FtpConnection& oConnection, bool bSetsTimes)
    : _Connection(oConnection), _SetsTimes(bSetsTimes) {}

// The pair has to stand at the very end: 350, 550 is a refused rename, while 350, 250, 550 is a
// refusal of a command after it. 350, 450 does not count either, being a passing refusal.
bool FtpChannel::renameRefused(const std::vector<FtpReply>& aReplies) {
    std::size_t nCount = aReplies.size();
    return nCount >= 2 && aReplies[nCount - 1]._Code >= 500 && aReplies[nCount - 2]._Code == 350;
}

Outcome FtpChannel::resume(const Replacement& oJob, const SiteUpload& oUpload,
                           std::uint64_t nOffset, const std::vector<std::string>& aAfter) {
    // The rename is held back from this request: all the data can go through and the temporary
    // still have the wrong size, if it did not hold exactly nOffset bytes before.
    Outcome oOutcome =
        _Connection.upload(oJob._Temporary, oUpload._Local, oUpload._Text, {}, _Replies, nOffset);
    if (!oOutcome.ok()) {
        return oOutcome;
    }
    return checked(oJob, oUpload, aAfter);
}

Outcome FtpChannel::checked(const Replacement& oJob, const SiteUpload& oUpload,
                            const std::vector<std::string>& aAfter) {
    std::optional<std::uint64_t> nSize;
    std::optional<std::int64_t> nTime;
    Outcome oOutcome = _Connection.stat(oJob._Temporary, nSize, nTime);
    oOutcome = ResumePoint::checked(oOutcome, nSize, oUpload._Size);
    if (!oOutcome.ok() || aAfter.empty()) {
        return oOutcome;
    }
    return _Connection.commands(aAfter, _Replies);
}

ChannelStep FtpChannel::upload(const Replacement& oJob, const SiteUpload& oUpload,
                               std::uint64_t nOffset, bool bRename) {
    std::vector<std::string> aAfter;
    if (_SetsTimes && oUpload._Time != 0) {
        // The asterisk is libcurl's mark for a command that may fail, so a server that refuses
        // MFMT still gets the rename. It names the temporary and therefore has to come before RNFR
        // and RNTO.
        aAfter.push_back("*MFMT " + FtpTime::format(oUpload._Time) + " " + oJob._Temporary);
    }
    if (bRename) {
        aAfter.push_back("RNFR " + oJob._Temporary);
        aAfter.push_back("RNTO " + oJob._Final);
        aAfter.insert(aAfter.end(), oJob._Follow.begin(), oJob._Follow.end());
    }
    ChannelStep oStep;
    std::optional<Outcome> oRanged = nOffset == 0 ? inRanges(oJob, oUpload) : std::nullopt;
    if (oRanged) {
        // When the ranges or the size check fail, no commands follow to fill _Replies, and what an
        // earlier job left there could pass for a refused rename.
        _Replies.clear();
        oStep._Outcome = oRanged->ok() ? checked(oJob, oUpload, aAfter) : *oRanged;
    } else {
        oStep._Outcome = nOffset > 0 ? resume(oJob, oUpload, nOffset, aAfter)
                                     : _Connection.upload(oJob._Temporary, oUpload._Local,
                                                          oUpload._Text, aAfter, _Replies);
    }
    oStep._RenameRefused = bRename && oStep._Outcome.commandRefused() && renameRefused(_Replies);
    if (!_Replies.empty()) {
        oStep._Why = why(_Replies, oStep._Outcome);
    }
    return oStep;
}

std::optional<Outcome> FtpChannel::inRanges(const Replacement& oJob, const SiteUpload& oUpload) {
    const ConnectionSettings& oSettings = _Connection.settings();
    if (oUpload._Local.empty()) {
        return std::nullopt;
    }
    // What is claimed here is given back by release() below, before any later return; with 0 there
    // is nothing to give back.
    int nConnections = FtpRanges::claim(oSettings, oUpload._Size, oUpload._Beside);
    if (nConnections == 0) {
        return std::nullopt;
    }
    // From here on the temporary's size tells nothing of what it holds.
    _Ranged.insert(oJob._Temporary);
    // A probe that ends without an answer counts as a no.
    bool bWrites = FtpRanges::writesAtOffset(_Connection, oJob._Temporary).value_or(false);
    Outcome oOutcome;
    if (bWrites) {
        // Made, or emptied, once with the file's head: each range's STOR after REST writes into it.
        oOutcome = _Connection.uploadAt(oJob._Temporary, oUpload._Local, std::string(), 0,
                                        std::min(FtpRanges::nHead, oUpload._Size));
    }
    if (bWrites && oOutcome.ok()) {
        oOutcome = FtpRanges::write(oSettings, nConnections, oJob._Temporary, oUpload);
    }
    FtpRanges::release(oSettings, nConnections);
    if (!bWrites) {
        // Over this connection, whose STOR empties what the probe wrote.
        return std::nullopt;
    }
    // An interrupted upload is returned as it is, since the way below would send the whole file
    // again after the stop.
    if (oOutcome.ok() || oOutcome.interrupted()) {
        return oOutcome;
    }
    // Sent again from the start over this connection, which empties the temporary.
    if (oSettings._Note) {
        oSettings._Note("note: " + oJob._Final + " goes over one connection: " +
                        oOutcome.message());
    }
    return std::nullopt;
}

bool FtpChannel::resumes(const std::string& cTemporary) const {
    return !_Ranged.contains(cTemporary);
}

ChannelStep FtpChannel::rename(const std::string& cFrom, const std::string& cTo,
                               const std::vector<std::string>& aFollow) {
    std::vector<std::string> aCommands{"RNFR " + cFrom, "RNTO " + cTo};
    // A refused RNTO ends the request, so the commands of aFollow go out only once the file has
    // its new name.
    aCommands.insert(aCommands.end(), aFollow.begin(), aFollow.end());
    ChannelStep oStep;
    oStep._Outcome = _Connection.commands(aCommands, _Replies);
    oStep._RenameRefused = !oStep._Outcome.ok() && renameRefused(_Replies);
    oStep._Why = why(_Replies, oStep._Outcome);
    return oStep;
}

ChannelStep FtpChannel::remove(const std::string& cPath) {
    // May fail: libcurl would close the connection after a refusal, which
    // here is an answer.
    std::vector<FtpReply> aReplies;
    // The replies go to a list of their own, so replies() still speaks of the last upload or
    // rename.
    ChannelStep oStep;
    oStep._Outcome = _Connection.commands({"*DELE " + cPath}, aReplies);
    oStep._Why = why(aReplies, oStep._Outcome);
    // Because of the asterisk a refusal also comes back as ok, so the reply decides: 250 passes,
    // while 550 or no reply at all becomes Rejected.
    if (oStep._Outcome.ok() && (aReplies.empty() || aReplies.back()._Code >= 400)) {
        oStep._Outcome = Outcome(Failure::Rejected, oStep._Why);
    }
    return oStep;
}

}  // namespace ftpdeploy
