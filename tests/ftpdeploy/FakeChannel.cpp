/*
 * Answers uploads, renames and removes from a map of path to content, in the form libcurl's
 * results would take. Each operation first passes next(), which records the call and gives the
 * fault scripted for its number. A break before returns with the map untouched, while a break
 * after changes the map and then hides the result. move() holds the rename rules for both upload()
 * and rename().
 */
#include "FakeChannel.h"

#include <curl/curl.h>

namespace ftpdeploy {

namespace {

Outcome broken() {
    return Outcome(Failure::Broken, "connection lost");
}

// A refused command, as libcurl reports one sent along with a request.
Outcome refusedCommand(const std::string& cReply) {
    return Outcome::fromCurl(CURLE_QUOTE_ERROR, 550, cReply, "QUOTE command returned error");
}

}  // namespace

// The call is recorded before the lookup, so the size of _Calls is its number counted from 1:
// fault(1, ...) hits the very first call.
FakeChannel::Fault FakeChannel::next(const std::string& cCall) {
    _Calls.push_back(cCall);
    auto oFound = _Faults.find(static_cast<int>(_Calls.size()));
    return oFound == _Faults.end() ? Fault::None : oFound->second;
}

// bSourceThere is set before either refusal, so the caller can tell a missing source from a taken
// target. Each refusal in cWhy starts with "server: ", which callers rely on.
bool FakeChannel::move(const std::string& cFrom, const std::string& cTo, bool& bSourceThere,
                       std::string& cWhy) {
    bSourceThere = _Files.count(cFrom) > 0;
    if (!bSourceThere) {
        cWhy = "server: 550 " + cFrom + ": no such file";
        return false;
    }
    if (_Files.count(cTo) > 0 && _Server != Server::Replaces) {
        cWhy = "server: 553 " + cTo + ": file exists";
        return false;
    }
    _Files[cTo] = _Files[cFrom];
    _Files.erase(cFrom);
    return true;
}

ChannelStep FakeChannel::upload(const Replacement& oJob, const SiteUpload& oUpload,
                                std::uint64_t /*nOffset*/, bool bRename) {
    Fault nFault = next((bRename ? "upload+rename " : "upload ") + oJob._Temporary);
    ChannelStep oStep;
    if (nFault == Fault::BreakBefore) {
        oStep._Outcome = broken();
        oStep._Why = "connection lost";
        return oStep;
    }
    if (nFault == Fault::Refuse) {
        // The data itself is refused.
        oStep._Outcome = Outcome(Failure::Rejected, "553 cannot write");
        oStep._Why = "server: 553 cannot write";
        return oStep;
    }
    // The whole text is stored whatever the offset, and before the rename, so a refused rename
    // leaves the temporary file on the server.
    _Files[oJob._Temporary] = oUpload._Text;
    bool bSourceThere = true;
    if (bRename && !move(oJob._Temporary, oJob._Final, bSourceThere, oStep._Why)) {
        // Cuts the 8 characters of "server: ", so "server: 553 /a: file exists" becomes the bare
        // reply "553 /a: file exists".
        oStep._Outcome = refusedCommand(oStep._Why.substr(8));
        oStep._RenameRefused = true;
    }
    if (nFault == Fault::BreakAfter) {
        // Starting over drops any refusal noted above: the caller learns only of the break, while
        // _Files keeps what was done.
        oStep = ChannelStep();
        oStep._Outcome = broken();
        oStep._Why = "connection lost";
    }
    return oStep;
}

ChannelStep FakeChannel::rename(const std::string& cFrom, const std::string& cTo,
                                const std::vector<std::string>& /*aFollow*/) {
    Fault nFault = next("rename " + cFrom + " " + cTo);
    ChannelStep oStep;
    bool bTells = _Server != Server::Sftp;
    if (nFault == Fault::BreakBefore) {
        oStep._Outcome = broken();
        oStep._Why = "connection lost";
        return oStep;
    }
    if (nFault == Fault::Refuse) {
        oStep._Why = "server: 550 refused";
        oStep._Outcome = refusedCommand("550 refused");
        // Set only where the server kind tells it and the source really exists; a missing source
        // is refused without this mark.
        oStep._RenameRefused = bTells && _Files.count(cFrom) > 0;
        return oStep;
    }
    bool bSourceThere = false;
    if (!move(cFrom, cTo, bSourceThere, oStep._Why)) {
        oStep._Outcome = refusedCommand(oStep._Why.substr(8));
        oStep._RenameRefused = bTells && bSourceThere;
    }
    if (nFault == Fault::BreakAfter) {
        oStep = ChannelStep();
        oStep._Outcome = broken();
        oStep._Why = "connection lost";
    }
    return oStep;
}

ChannelStep FakeChannel::remove(const std::string& cPath) {
    Fault nFault = next("remove " + cPath);
    ChannelStep oStep;
    if (nFault == Fault::BreakBefore) {
        oStep._Outcome = broken();
        oStep._Why = "connection lost";
        return oStep;
    }
    // A missing file gets the same reply as a scripted refusal, so the caller can't tell the two
    // apart.
    if (nFault == Fault::Refuse || _Files.count(cPath) == 0) {
        oStep._Why = "server: 550 refused";
        oStep._Outcome = refusedCommand("550 refused");
        return oStep;
    }
    _Files.erase(cPath);
    // The file is already gone here, though the caller sees only a lost connection.
    if (nFault == Fault::BreakAfter) {
        oStep._Outcome = broken();
        oStep._Why = "connection lost";
    }
    return oStep;
}

}  // namespace ftpdeploy
