#include "remote/ReplaceProtocol.h"

namespace ftpdeploy {

namespace {

Outcome cannotPlace(const std::string& cWhy, const std::string& cRest = std::string()) {
    return Outcome(Failure::Rejected, "cannot rename it into place (" + cWhy + ")" + cRest);
}

}  // namespace

ReplaceProtocol::ReplaceProtocol(TemporaryNames& oNames, Console& oConsole)
    : _Names(oNames), _Console(oConsole) {}

ReplaceProtocol::Overwrite ReplaceProtocol::known(const ReplaceChannel& oChannel) const {
    std::lock_guard<std::mutex> oGuard(_Lock);
    auto oFound = _Known.find(&oChannel);
    return oFound == _Known.end() ? Overwrite::Unknown : oFound->second;
}

void ReplaceProtocol::learn(const ReplaceChannel& oChannel, Overwrite nOverwrite) {
    std::lock_guard<std::mutex> oGuard(_Lock);
    _Known[&oChannel] = nOverwrite;
}

Outcome ReplaceProtocol::publish(ReplaceChannel& oChannel, Replacement& oJob,
                                 const SiteUpload& oUpload, std::uint64_t nOffset) {
    bool bMayReplace = oChannel.renameMayReplace();
    // The rename goes with the upload unless the old file is aside already,
    // or the rename is known not to replace and there may be an old file.
    bool bRename = oJob._Aside.empty() &&
                   (bMayReplace ? known(oChannel) != Overwrite::Refused : !oUpload._Exists);
    ChannelStep oSent = oChannel.upload(oJob, oUpload, nOffset, bRename);
    const Outcome& oOutcome = oSent._Outcome;
    if (!bRename) {
        return oOutcome.ok() ? replace(oChannel, oJob, std::string()) : oOutcome;
    }
    if (oOutcome.ok()) {
        if (oUpload._Exists && bMayReplace && known(oChannel) == Overwrite::Unknown) {
            learn(oChannel, Overwrite::Allowed);
        }
        return oOutcome;
    }
    if (oSent._RenameRefused) {
        return replace(oChannel, oJob, oSent._Why);
    }
    if (oOutcome.failure() == Failure::Rejected && oOutcome.commandRefused() && !oSent._Why.empty()) {
        return cannotPlace(oSent._Why);
    }
    return oOutcome;
}

ChannelStep ReplaceProtocol::putInPlace(ReplaceChannel& oChannel, const Replacement& oJob) {
    return oChannel.rename(oJob._Temporary, oJob._Final, oJob._Follow);
}

void ReplaceProtocol::dropAside(ReplaceChannel& oChannel, Replacement& oJob) {
    ChannelStep oDropped = oChannel.remove(oJob._Aside);
    if (!oDropped._Outcome.ok()) {
        _Console.line("note: the old copy of " + oJob._Final + " stays at " + oJob._Aside + " (" +
                      oDropped._Why + ")");
    }
    oJob._Aside.clear();
}

Outcome ReplaceProtocol::replace(ReplaceChannel& oChannel, Replacement& oJob,
                                 const std::string& cRefusal) {
    if (!oJob._Aside.empty()) {
        // An earlier try moved the old file aside and then broke off.
        ChannelStep oPlaced = putInPlace(oChannel, oJob);
        if (oPlaced._Outcome.ok()) {
            dropAside(oChannel, oJob);
        } else if (!oPlaced._Outcome.passing()) {
            return cannotPlace(oPlaced._Why, ": the old file is at " + oJob._Aside);
        }
        return oPlaced._Outcome;
    }
    if (!cRefusal.empty() && known(oChannel) == Overwrite::Allowed) {
        return cannotPlace(cRefusal);
    }
    // Moving the old file aside shows whether there is one and whether the
    // server renames it at all.
    std::string cAside = _Names.aside(oJob._Final);
    ChannelStep oStep = oChannel.rename(oJob._Final, cAside, {});
    if (oStep._Outcome.passing()) {
        return oStep._Outcome;
    }
    if (!oStep._Outcome.ok()) {
        if (oStep._RenameRefused) {
            // There is an old file and the server renames it nowhere.
            return cannotPlace(cRefusal.empty() ? oStep._Why : cRefusal,
                               "; the old file stays in place");
        }
        // No old file to move.
        if (!cRefusal.empty()) {
            return cannotPlace(cRefusal);
        }
        ChannelStep oPlaced = putInPlace(oChannel, oJob);
        if (!oPlaced._Outcome.ok() && !oPlaced._Outcome.passing()) {
            return cannotPlace(oPlaced._Why);
        }
        return oPlaced._Outcome;
    }
    oJob._Aside = cAside;
    if (!cRefusal.empty()) {
        // The old file could be renamed, only not replaced.
        learn(oChannel, Overwrite::Refused);
    }
    ChannelStep oPlaced = putInPlace(oChannel, oJob);
    if (oPlaced._Outcome.ok()) {
        dropAside(oChannel, oJob);
        return oPlaced._Outcome;
    }
    if (oPlaced._Outcome.passing()) {
        return oPlaced._Outcome;
    }
    ChannelStep oBack = oChannel.rename(cAside, oJob._Final, {});
    if (oBack._Outcome.ok()) {
        oJob._Aside.clear();
        return cannotPlace(oPlaced._Why, "; the old file is back in place");
    }
    return cannotPlace(oPlaced._Why,
                       " nor the old file back (" + oBack._Why + "): the old file is at " + cAside);
}

void ReplaceProtocol::abandon(ReplaceChannel& oChannel, const Replacement& oJob) {
    oChannel.remove(oJob._Temporary);
    if (!oJob._Aside.empty()) {
        // The old file went aside and did not come back: once more.
        oChannel.rename(oJob._Aside, oJob._Final, {});
    }
}

}  // namespace ftpdeploy
