/*
 * Carries out uploads, renames and removals as command lines on one SFTP connection. upload()
 * first offers a fresh file to inRanges(), which either settles it over further sessions or hands
 * it back to be sent whole over _Connection. After ranges or a resume, the temporary's size is
 * checked before the rename. _Ranged remembers which temporaries ranges wrote into, and resumes()
 * turns those down for a later try.
 */
#include "remote/SftpChannel.h"

#include "base/FtpTime.h"
#include "remote/ResumePoint.h"
#include "remote/SftpRanges.h"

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
    // Relies on format() giving fourteen digits: 20200102030405 is cut into 20200102, 03, 04 and
    // 05.
    return cText.substr(0, 8) + " " + cText.substr(8, 2) + ":" + cText.substr(10, 2) + ":" +
           cText.substr(12, 2) + " GMT";
}

ChannelStep SftpChannel::upload(const Replacement& oJob, const SiteUpload& oUpload,
                                std::uint64_t nOffset, bool bRename) {
    std::vector<std::string> aAfter;
    if (oUpload._Time != 0) {
        // The time is set before the rename, while the file still has its temporary name. libcurl
        // goes on when a command marked "*" fails, so a refused time does not fail the upload.
        aAfter.push_back("*" + commandLine("mtime", commandTime(oUpload._Time), oJob._Temporary));
    }
    std::string cRename = commandLine("rename", oJob._Temporary, oJob._Final);
    ChannelStep oStep;
    Outcome& oOutcome = oStep._Outcome;
    std::optional<Outcome> oRanged = nOffset == 0 ? inRanges(oJob, oUpload) : std::nullopt;
    if (oRanged) {
        oOutcome = *oRanged;
    } else {
        // The rename goes with the upload, unless the size of a resumed one must be checked first.
        if (bRename && nOffset == 0) {
            aAfter.push_back(cRename);
        }
        oOutcome = _Connection.upload(oJob._Temporary, oUpload._Local, oUpload._Text, aAfter, nOffset);
    }
    if (oOutcome.ok() && (nOffset > 0 || oRanged)) {
        std::optional<std::uint64_t> nSize;
        std::optional<std::int64_t> nTime;
        oOutcome = ResumePoint::checked(_Connection.stat(oJob._Temporary, nSize, nTime), nSize,
                                        oUpload._Size);
        // After ranges, the time comes with the rename; after a resume it came with the data.
        std::vector<std::string> aLast = oRanged ? aAfter : std::vector<std::string>();
        if (bRename) {
            aLast.push_back(cRename);
        }
        // With a wrong size nothing in aLast is sent, so the final name keeps what it had.
        if (oOutcome.ok() && !aLast.empty()) {
            oOutcome = _Connection.commands(aLast);
        }
    }
    // The data is there; someone may have put a file under the name meanwhile.
    oStep._RenameRefused = bRename && oOutcome.commandRefused();
    oStep._Why = oOutcome.message();
    return oStep;
}

std::optional<Outcome> SftpChannel::inRanges(const Replacement& oJob, const SiteUpload& oUpload) {
    const SftpSettings& oSettings = _Connection.settings();
    if (oUpload._Local.empty()) {
        return std::nullopt;
    }
    // Once the claim is above zero, no return may come before release() below, or the sessions
    // would stay claimed.
    int nSessions = SftpRanges::claim(oSettings, oUpload._Size, oUpload._Beside);
    if (nSessions == 0) {
        return std::nullopt;
    }
    // Made, or emptied, once: the sessions open it without truncating.
    Outcome oOutcome = _Connection.upload(oJob._Temporary, {}, std::string(), {});
    if (oOutcome.ok()) {
        // Noted before the first range is written, because a write that breaks off may leave gaps
        // the size does not show.
        _Ranged.insert(oJob._Temporary);
        oOutcome = SftpRanges::write(oSettings, nSessions, oJob._Temporary, oUpload);
    }
    SftpRanges::release(oSettings, nSessions);
    // A failed range write falls through to a fresh send. An interrupted one does not, nor does a
    // temporary that could not be made and that no earlier ranges wrote into.
    if (oOutcome.ok() || oOutcome.interrupted() || !_Ranged.contains(oJob._Temporary)) {
        return oOutcome;
    }
    // Sent again from the start over this connection, which empties the temporary.
    if (oSettings._Connection._Note) {
        oSettings._Connection._Note("note: " + oJob._Final + " goes over one connection: " +
                                    oOutcome.message());
    }
    return std::nullopt;
}

bool SftpChannel::resumes(const std::string& cTemporary) const {
    // The entry stays after a fall back to one connection, so a try that breaks there starts anew
    // as well.
    return !_Ranged.contains(cTemporary);
}

// _RenameRefused stays false here, so ReplaceProtocol::replace() takes a refused move of the old
// file to mean that there is none.
ChannelStep SftpChannel::step(const std::vector<std::string>& aCommands) {
    ChannelStep oStep;
    oStep._Outcome = _Connection.commands(aCommands);
    oStep._Why = oStep._Outcome.message();
    return oStep;
}

ChannelStep SftpChannel::rename(const std::string& cFrom, const std::string& cTo,
                                const std::vector<std::string>& aFollow) {
    std::vector<std::string> aCommands{commandLine("rename", cFrom, cTo)};
    // Sent after the rename, so these commands can address the final name.
    aCommands.insert(aCommands.end(), aFollow.begin(), aFollow.end());
    return step(aCommands);
}

ChannelStep SftpChannel::remove(const std::string& cPath) {
    return step({commandLine("rm", cPath)});
}

}  // namespace ftpdeploy
