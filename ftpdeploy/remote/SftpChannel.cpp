#include "remote/SftpChannel.h"

#include "base/FtpTime.h"
#include "remote/ResumePoint.h"

namespace ftpdeploy {

SftpChannel::SftpChannel(SftpConnection& oConnection) : _Connection(oConnection) {}

std::string SftpChannel::commandLine(const char* cVerb, const std::string& cPath) {
    return std::string(cVerb) + " " + SftpConnection::quoted(cPath);
}

std::string SftpChannel::commandLine(const char* cVerb, const std::string& cFrom,
                                     const std::string& cTo) {
    return commandLine(cVerb, cFrom) + " " + SftpConnection::quoted(cTo);
}

std::string SftpChannel::commandTime(std::int64_t nTime) {
    std::string cText = FtpTime::format(nTime);
    return cText.substr(0, 8) + " " + cText.substr(8, 2) + ":" + cText.substr(10, 2) + ":" +
           cText.substr(12, 2) + " GMT";
}

ChannelStep SftpChannel::upload(const Replacement& oJob, const SiteUpload& oUpload,
                                std::uint64_t nOffset, bool bRename) {
    std::vector<std::string> aAfter;
    if (oUpload._Time != 0) {
        aAfter.push_back("*" + commandLine("mtime", commandTime(oUpload._Time), oJob._Temporary));
    }
    std::string cRename = commandLine("rename", oJob._Temporary, oJob._Final);
    // The rename goes with the upload, unless the size of a resumed one must be checked first.
    if (bRename && nOffset == 0) {
        aAfter.push_back(cRename);
    }
    ChannelStep oStep;
    Outcome& oOutcome = oStep._Outcome;
    oOutcome = _Connection.upload(oJob._Temporary, oUpload._Local, oUpload._Text, aAfter, nOffset);
    if (oOutcome.ok() && nOffset > 0) {
        std::optional<std::uint64_t> nSize;
        std::optional<std::int64_t> nTime;
        oOutcome = ResumePoint::checked(_Connection.stat(oJob._Temporary, nSize, nTime), nSize,
                                        oUpload._Size);
        if (oOutcome.ok() && bRename) {
            oOutcome = _Connection.commands({cRename});
        }
    }
    // The data is there; someone may have put a file under the name meanwhile.
    oStep._RenameRefused = bRename && oOutcome.commandRefused();
    oStep._Why = oOutcome.message();
    return oStep;
}

ChannelStep SftpChannel::step(const std::vector<std::string>& aCommands) {
    ChannelStep oStep;
    oStep._Outcome = _Connection.commands(aCommands);
    oStep._Why = oStep._Outcome.message();
    return oStep;
}

ChannelStep SftpChannel::rename(const std::string& cFrom, const std::string& cTo,
                                const std::vector<std::string>& aFollow) {
    std::vector<std::string> aCommands{commandLine("rename", cFrom, cTo)};
    aCommands.insert(aCommands.end(), aFollow.begin(), aFollow.end());
    return step(aCommands);
}

ChannelStep SftpChannel::remove(const std::string& cPath) {
    return step({commandLine("rm", cPath)});
}

}  // namespace ftpdeploy
