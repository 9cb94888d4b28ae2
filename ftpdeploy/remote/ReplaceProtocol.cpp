#include "remote/ReplaceProtocol.h"

#include "base/RemotePath.h"

namespace ftpdeploy {

namespace {

std::string lastText(const std::vector<FtpReply>& aReplies, const Outcome& oOutcome) {
    return aReplies.empty() ? oOutcome.message() : aReplies.back().text();
}

}  // namespace

ReplaceProtocol::ReplaceProtocol(TemporaryNames& oNames, Console& oConsole)
    : _Names(oNames), _Console(oConsole) {}

ReplaceProtocol::Overwrite ReplaceProtocol::known(const FtpConnection& oConnection) const {
    std::lock_guard<std::mutex> oGuard(_Lock);
    auto oFound = _Known.find(&oConnection);
    return oFound == _Known.end() ? Overwrite::Unknown : oFound->second;
}

void ReplaceProtocol::learn(const FtpConnection& oConnection, Overwrite nOverwrite) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    _Known[&oConnection] = nOverwrite;
}

bool ReplaceProtocol::renamesOver(const FtpConnection& oConnection) const {
    return known(oConnection) != Overwrite::Refused;
}

void ReplaceProtocol::learnOverwrites(const FtpConnection& oConnection) {
    if (known(oConnection) == Overwrite::Unknown) {
        learn(oConnection, Overwrite::Allowed);
    }
}

std::vector<std::string> ReplaceProtocol::renameCommands(const Replacement& oJob) {
    std::vector<std::string> aCommands{"RNFR " + oJob._Temporary, "RNTO " + oJob._Final};
    aCommands.insert(aCommands.end(), oJob._Follow.begin(), oJob._Follow.end());
    return aCommands;
}

bool ReplaceProtocol::renameRefused(const std::vector<FtpReply>& aReplies) {
    std::size_t nCount = aReplies.size();
    return nCount >= 2 && aReplies[nCount - 1]._Code >= 500 && aReplies[nCount - 2]._Code == 350;
}

Outcome ReplaceProtocol::putInPlace(FtpConnection& oConnection, const Replacement& oJob,
                                    std::vector<FtpReply>& aReplies) {
    return oConnection.commands(renameCommands(oJob), aReplies);
}

void ReplaceProtocol::dropAside(FtpConnection& oConnection, Replacement& oJob) {
    std::vector<FtpReply> aReplies;
    Outcome oOutcome = oConnection.commands({"DELE " + oJob._Aside}, aReplies);
    if (!oOutcome.ok()) {
        _Console.line("note: the old copy of " + oJob._Final + " stays at " + oJob._Aside + " (" +
                      lastText(aReplies, oOutcome) + ")");
    }
    oJob._Aside.clear();
}

Outcome ReplaceProtocol::replace(FtpConnection& oConnection, Replacement& oJob,
                                 const std::string& cRefusal, std::vector<FtpReply>& aReplies) {
    if (!oJob._Aside.empty()) {
        // An earlier try moved the old file aside and then broke off.
        Outcome oOutcome = putInPlace(oConnection, oJob, aReplies);
        if (oOutcome.ok()) {
            dropAside(oConnection, oJob);
        } else if (!oOutcome.passing()) {
            oOutcome = Outcome(Failure::Rejected, "cannot rename it into place (server: " +
                                                      lastText(aReplies, oOutcome) +
                                                      "): the old file is at " + oJob._Aside);
        }
        return oOutcome;
    }
    Overwrite nKnown = known(oConnection);
    if (!cRefusal.empty() && nKnown == Overwrite::Allowed) {
        return Outcome(Failure::Rejected, "cannot rename it into place (server: " + cRefusal + ")");
    }
    // Moving the old file aside shows whether there is one and whether the
    // server renames it at all.
    std::string cAside = _Names.aside(oJob._Final);
    std::vector<FtpReply> aStep;
    Outcome oOutcome = oConnection.commands({"RNFR " + oJob._Final, "RNTO " + cAside}, aStep);
    if (oOutcome.passing()) {
        return oOutcome;
    }
    if (!oOutcome.ok()) {
        if (renameRefused(aStep)) {
            // There is an old file and the server renames it nowhere.
            return Outcome(Failure::Rejected,
                           "cannot rename it into place (server: " +
                               (cRefusal.empty() ? aStep.back().text() : cRefusal) +
                               "); the old file stays in place");
        }
        // No old file to move.
        if (!cRefusal.empty()) {
            return Outcome(Failure::Rejected,
                           "cannot rename it into place (server: " + cRefusal + ")");
        }
        oOutcome = putInPlace(oConnection, oJob, aReplies);
        if (!oOutcome.ok() && !oOutcome.passing()) {
            oOutcome = Outcome(Failure::Rejected, "cannot rename it into place (server: " +
                                                      lastText(aReplies, oOutcome) + ")");
        }
        return oOutcome;
    }
    oJob._Aside = cAside;
    if (!cRefusal.empty()) {
        // The old file could be renamed, only not replaced.
        learn(oConnection, Overwrite::Refused);
    }
    oOutcome = putInPlace(oConnection, oJob, aReplies);
    if (oOutcome.ok()) {
        dropAside(oConnection, oJob);
        return oOutcome;
    }
    if (oOutcome.passing()) {
        return oOutcome;
    }
    std::string cWhy = lastText(aReplies, oOutcome);
    Outcome oBack = oConnection.commands({"RNFR " + cAside, "RNTO " + oJob._Final}, aStep);
    if (oBack.ok()) {
        oJob._Aside.clear();
        return Outcome(Failure::Rejected,
                       "cannot rename it into place (server: " + cWhy + "); the old file is back in place");
    }
    return Outcome(Failure::Rejected, "cannot rename it into place (server: " + cWhy +
                                          ") nor the old file back (server: " +
                                          lastText(aStep, oBack) + "): the old file is at " + cAside);
}

}  // namespace ftpdeploy
