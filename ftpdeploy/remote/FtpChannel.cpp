#include "remote/FtpChannel.h"

#include "base/FtpTime.h"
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

bool FtpChannel::renameRefused(const std::vector<FtpReply>& aReplies) {
    std::size_t nCount = aReplies.size();
    return nCount >= 2 && aReplies[nCount - 1]._Code >= 500 && aReplies[nCount - 2]._Code == 350;
}

Outcome FtpChannel::resume(const Replacement& oJob, const SiteUpload& oUpload,
                           std::uint64_t nOffset, const std::vector<std::string>& aAfter) {
    Outcome oOutcome =
        _Connection.upload(oJob._Temporary, oUpload._Local, oUpload._Text, {}, _Replies, nOffset);
    if (!oOutcome.ok()) {
        return oOutcome;
    }
    std::optional<std::uint64_t> nSize;
    std::optional<std::int64_t> nTime;
    oOutcome = _Connection.stat(oJob._Temporary, nSize, nTime);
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
        aAfter.push_back("*MFMT " + FtpTime::format(oUpload._Time) + " " + oJob._Temporary);
    }
    if (bRename) {
        aAfter.push_back("RNFR " + oJob._Temporary);
        aAfter.push_back("RNTO " + oJob._Final);
        aAfter.insert(aAfter.end(), oJob._Follow.begin(), oJob._Follow.end());
    }
    ChannelStep oStep;
    oStep._Outcome = nOffset > 0 ? resume(oJob, oUpload, nOffset, aAfter)
                                 : _Connection.upload(oJob._Temporary, oUpload._Local,
                                                      oUpload._Text, aAfter, _Replies);
    oStep._RenameRefused = bRename && oStep._Outcome.commandRefused() && renameRefused(_Replies);
    if (!_Replies.empty()) {
        oStep._Why = why(_Replies, oStep._Outcome);
    }
    return oStep;
}

ChannelStep FtpChannel::rename(const std::string& cFrom, const std::string& cTo,
                               const std::vector<std::string>& aFollow) {
    std::vector<std::string> aCommands{"RNFR " + cFrom, "RNTO " + cTo};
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
    ChannelStep oStep;
    oStep._Outcome = _Connection.commands({"*DELE " + cPath}, aReplies);
    oStep._Why = why(aReplies, oStep._Outcome);
    if (oStep._Outcome.ok() && (aReplies.empty() || aReplies.back()._Code >= 400)) {
        oStep._Outcome = Outcome(Failure::Rejected, oStep._Why);
    }
    return oStep;
}

}  // namespace ftpdeploy
