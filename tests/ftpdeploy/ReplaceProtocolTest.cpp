#include <gtest/gtest.h>

#include <string>

#include "CapturedStream.h"
#include "FakeChannel.h"
#include "base/Console.h"
#include "names/TemporaryNames.h"
#include "remote/ReplaceProtocol.h"
#include "remote/RetryPolicy.h"

namespace ftpdeploy {
namespace {

using Server = FakeChannel::Server;
using Fault = FakeChannel::Fault;

const std::string cFinal = "/d/f";

struct Row {
    Server nServer;
    bool bOld;  // the final name holds an old file
    int nCall;  // the call that fails, 0 for none
    Fault nFault;
    const char* cFinalHolds;  // "old", "new" or "" (missing)
    const char* cLeft;        // what else is in /d: "" or "aside=old"
    const char* cOutcome;     // "ok", or a text of the failure's message
    // The channel has shown before that its rename refuses an existing name.
    bool bLearnt = false;
};

const char* serverName(Server nServer) {
    switch (nServer) {
    case Server::Replaces:
        return "replaces";
    case Server::Keeps:
        return "keeps";
    case Server::Sftp:
        return "sftp";
    }
    return "?";
}

const char* faultName(Fault nFault) {
    switch (nFault) {
    case Fault::None:
        return "none";
    case Fault::Refuse:
        return "refused";
    case Fault::BreakBefore:
        return "broken before";
    case Fault::BreakAfter:
        return "broken after";
    }
    return "?";
}

// One put as a site makes it: up to three tries, the temporary and an old
// file aside given up after the last.
struct Put {
    std::string cFinalHolds;
    std::string cLeft;
    Outcome oOutcome;
    std::vector<std::string> aCalls;
    std::string cLines;
};

Put put(const Row& oRow) {
    CapturedStream oOut;
    CapturedStream oErr;
    Console oConsole(oOut.get(), oErr.get());
    TemporaryNames oNames("a1b2c3d4");
    ReplaceProtocol oProtocol(oNames, oConsole);
    FakeChannel oChannel(oRow.nServer);
    if (oRow.bOld) {
        oChannel._Files[cFinal] = "old";
    }
    oChannel._Files["/d/other"] = "other";
    if (oRow.bLearnt) {
        oChannel._Files["/d/first"] = "old";
        Replacement oFirst{oNames.upload("/d"), "/d/first", {}, {}};
        SiteUpload oSent;
        oSent._Text = "new";
        oSent._Exists = true;
        EXPECT_TRUE(oProtocol.publish(oChannel, oFirst, oSent, 0).ok());
        oChannel._Files.erase("/d/first");
    }
    if (oRow.nCall > 0) {
        oChannel.fault(static_cast<int>(oChannel._Calls.size()) + oRow.nCall, oRow.nFault);
    }
    Replacement oJob;
    oJob._Final = cFinal;
    oJob._Temporary = oNames.upload("/d");
    SiteUpload oUpload;
    oUpload._Path = "f";
    oUpload._Text = "new";
    oUpload._Size = 3;
    oUpload._Exists = oRow.bOld;
    Put oPut;
    for (int nTry = 1; nTry <= RetryPolicy::nTries; ++nTry) {
        oPut.oOutcome = oProtocol.publish(oChannel, oJob, oUpload, 0);
        if (oPut.oOutcome.ok()) {
            break;
        }
        if (RetryPolicy::isLast(oPut.oOutcome, nTry)) {
            oProtocol.abandon(oChannel, oJob);
            break;
        }
    }
    auto oFound = oChannel._Files.find(cFinal);
    oPut.cFinalHolds = oFound == oChannel._Files.end() ? std::string() : oFound->second;
    for (const auto& [cPath, cContent] : oChannel._Files) {
        if (cPath == cFinal || cPath == "/d/other") {
            continue;
        }
        std::string cName = cPath.substr(3);
        TemporaryNames::Kind nKind = TemporaryNames::kindOf(cName);
        std::string cKind = nKind == TemporaryNames::Kind::Aside    ? "aside"
                            : nKind == TemporaryNames::Kind::Upload ? "temporary"
                                                                    : cName;
        oPut.cLeft += (oPut.cLeft.empty() ? "" : " ") + cKind + "=" + cContent;
    }
    oPut.aCalls = oChannel._Calls;
    oPut.cLines = oOut.text();
    EXPECT_EQ(oChannel._Files["/d/other"], "other");
    return oPut;
}

// Every refusal and every break at every call of a put that goes through
// (the calls of one try: the upload, the old file aside, the new one in
// place, the old one removed), on servers whose rename replaces, refuses an
// existing name and says so, or refuses it and says nothing more.
const Row aRows[] = {
    // Rename replaces: the rename goes with the upload.
    {Server::Replaces, true, 0, Fault::None, "new", "", "ok"},
    {Server::Replaces, true, 1, Fault::Refuse, "old", "", "553 cannot write"},
    {Server::Replaces, true, 1, Fault::BreakBefore, "new", "", "ok"},
    {Server::Replaces, true, 1, Fault::BreakAfter, "new", "", "ok"},
    {Server::Replaces, false, 0, Fault::None, "new", "", "ok"},
    {Server::Replaces, false, 1, Fault::Refuse, "", "", "553 cannot write"},
    {Server::Replaces, false, 1, Fault::BreakBefore, "new", "", "ok"},
    {Server::Replaces, false, 1, Fault::BreakAfter, "new", "", "ok"},
    // Rename refuses an existing name: learnt from the refused rename that
    // went with the upload; then aside, in, the old one removed.
    {Server::Keeps, true, 0, Fault::None, "new", "", "ok"},
    {Server::Keeps, true, 1, Fault::Refuse, "old", "", "553 cannot write"},
    {Server::Keeps, true, 1, Fault::BreakBefore, "new", "", "ok"},
    {Server::Keeps, true, 1, Fault::BreakAfter, "new", "", "ok"},
    {Server::Keeps, true, 2, Fault::Refuse, "old", "",
     "cannot rename it into place (server: 553 /d/f: file exists); the old file stays in place"},
    {Server::Keeps, true, 2, Fault::BreakBefore, "new", "", "ok"},
    // The old file went aside unknown to the protocol: the next try finds the name free.
    {Server::Keeps, true, 2, Fault::BreakAfter, "new", "aside=old", "ok"},
    {Server::Keeps, true, 3, Fault::Refuse, "old", "",
     "cannot rename it into place (server: 550 refused); the old file is back in place"},
    {Server::Keeps, true, 3, Fault::BreakBefore, "new", "", "ok"},
    // The new file went in unknown to the protocol: the old one stays aside.
    {Server::Keeps, true, 3, Fault::BreakAfter, "new", "aside=old",
     "cannot rename it into place (server: 553 /d/f: file exists): the old file is at /d/"},
    {Server::Keeps, true, 4, Fault::Refuse, "new", "aside=old", "ok"},
    {Server::Keeps, true, 4, Fault::BreakBefore, "new", "aside=old", "ok"},
    {Server::Keeps, true, 4, Fault::BreakAfter, "new", "", "ok"},
    {Server::Keeps, false, 0, Fault::None, "new", "", "ok"},
    {Server::Keeps, false, 1, Fault::Refuse, "", "", "553 cannot write"},
    {Server::Keeps, false, 1, Fault::BreakBefore, "new", "", "ok"},
    // The first try's file is in place: the second moves it aside for its own.
    {Server::Keeps, false, 1, Fault::BreakAfter, "new", "", "ok"},
    // The same server once it has shown so: no rename goes with the upload.
    {Server::Keeps, true, 0, Fault::None, "new", "", "ok", true},
    {Server::Keeps, true, 1, Fault::Refuse, "old", "", "553 cannot write", true},
    {Server::Keeps, true, 1, Fault::BreakBefore, "new", "", "ok", true},
    {Server::Keeps, true, 1, Fault::BreakAfter, "new", "", "ok", true},
    {Server::Keeps, true, 2, Fault::Refuse, "old", "",
     "cannot rename it into place (server: 550 refused); the old file stays in place", true},
    {Server::Keeps, true, 2, Fault::BreakBefore, "new", "", "ok", true},
    {Server::Keeps, true, 2, Fault::BreakAfter, "new", "aside=old", "ok", true},
    {Server::Keeps, true, 3, Fault::Refuse, "old", "",
     "cannot rename it into place (server: 550 refused); the old file is back in place", true},
    {Server::Keeps, true, 3, Fault::BreakBefore, "new", "", "ok", true},
    {Server::Keeps, true, 3, Fault::BreakAfter, "new", "aside=old",
     "cannot rename it into place (server: 553 /d/f: file exists): the old file is at /d/", true},
    {Server::Keeps, true, 4, Fault::Refuse, "new", "aside=old", "ok", true},
    {Server::Keeps, true, 4, Fault::BreakBefore, "new", "aside=old", "ok", true},
    {Server::Keeps, true, 4, Fault::BreakAfter, "new", "", "ok", true},
    // No old file: the rename aside finds none, the new one goes in.
    {Server::Keeps, false, 0, Fault::None, "new", "", "ok", true},
    {Server::Keeps, false, 1, Fault::Refuse, "", "", "553 cannot write", true},
    {Server::Keeps, false, 1, Fault::BreakBefore, "new", "", "ok", true},
    {Server::Keeps, false, 1, Fault::BreakAfter, "new", "", "ok", true},
    {Server::Keeps, false, 2, Fault::Refuse, "new", "", "ok", true},
    {Server::Keeps, false, 2, Fault::BreakBefore, "new", "", "ok", true},
    {Server::Keeps, false, 2, Fault::BreakAfter, "new", "", "ok", true},
    {Server::Keeps, false, 3, Fault::Refuse, "", "", "cannot rename it into place (server: 550 refused)",
     true},
    {Server::Keeps, false, 3, Fault::BreakBefore, "new", "", "ok", true},
    {Server::Keeps, false, 3, Fault::BreakAfter, "new", "", "ok", true},
    // Rename never replaces (SFTP): onto a name known to hold a file, no
    // rename goes with the upload; a refused rename tells nothing more.
    {Server::Sftp, true, 0, Fault::None, "new", "", "ok"},
    {Server::Sftp, true, 1, Fault::Refuse, "old", "", "553 cannot write"},
    {Server::Sftp, true, 1, Fault::BreakBefore, "new", "", "ok"},
    {Server::Sftp, true, 1, Fault::BreakAfter, "new", "", "ok"},
    // Taken for no old file: the rename in is refused then.
    {Server::Sftp, true, 2, Fault::Refuse, "old", "",
     "cannot rename it into place (server: 553 /d/f: file exists)"},
    {Server::Sftp, true, 2, Fault::BreakBefore, "new", "", "ok"},
    {Server::Sftp, true, 2, Fault::BreakAfter, "new", "aside=old", "ok"},
    {Server::Sftp, true, 3, Fault::Refuse, "old", "",
     "cannot rename it into place (server: 550 refused); the old file is back in place"},
    {Server::Sftp, true, 3, Fault::BreakBefore, "new", "", "ok"},
    {Server::Sftp, true, 3, Fault::BreakAfter, "new", "aside=old",
     "cannot rename it into place (server: 553 /d/f: file exists): the old file is at /d/"},
    {Server::Sftp, true, 4, Fault::Refuse, "new", "aside=old", "ok"},
    {Server::Sftp, true, 4, Fault::BreakBefore, "new", "aside=old", "ok"},
    {Server::Sftp, true, 4, Fault::BreakAfter, "new", "", "ok"},
    {Server::Sftp, false, 0, Fault::None, "new", "", "ok"},
    {Server::Sftp, false, 1, Fault::Refuse, "", "", "553 cannot write"},
    {Server::Sftp, false, 1, Fault::BreakBefore, "new", "", "ok"},
    // Someone's file (the first try's) under the name: moved aside after all.
    {Server::Sftp, false, 1, Fault::BreakAfter, "new", "", "ok"},
};

TEST(ReplaceProtocol, EveryRefusalAndBreakLeavesTheFinalNameWhole) {
    for (const Row& oRow : aRows) {
        SCOPED_TRACE(std::string(serverName(oRow.nServer)) + (oRow.bLearnt ? " (learnt)" : "") +
                     (oRow.bOld ? ", old file" : ", no file") +
                     ", call " + std::to_string(oRow.nCall) + " " + faultName(oRow.nFault));
        Put oPut = put(oRow);
        std::string cCalls;
        for (const std::string& cCall : oPut.aCalls) {
            cCalls += "\n  " + cCall;
        }
        SCOPED_TRACE("calls:" + cCalls);
        // Whatever happens: one whole file, the old or the new, and the old
        // one never lost; no temporary after the last try.
        EXPECT_TRUE(oPut.cFinalHolds == "new" || oPut.cFinalHolds == "old" ||
                    (oPut.cFinalHolds.empty() && !oRow.bOld));
        EXPECT_EQ(oPut.cLeft.find("temporary"), std::string::npos);
        if (oPut.oOutcome.ok()) {
            EXPECT_EQ(oPut.cFinalHolds, "new");
        }
        EXPECT_EQ(oPut.cFinalHolds, oRow.cFinalHolds);
        EXPECT_EQ(oPut.cLeft, oRow.cLeft);
        if (std::string(oRow.cOutcome) == "ok") {
            EXPECT_TRUE(oPut.oOutcome.ok()) << oPut.oOutcome.message();
        } else {
            EXPECT_EQ(oPut.oOutcome.failure(), Failure::Rejected);
            EXPECT_NE(oPut.oOutcome.message().find(oRow.cOutcome), std::string::npos)
                << oPut.oOutcome.message();
        }
    }
}

TEST(ReplaceProtocol, AnOldCopyThatCannotBeRemovedIsNamed) {
    Put oPut = put({Server::Keeps, true, 4, Fault::Refuse, "new", "aside=old", "ok"});
    EXPECT_NE(oPut.cLines.find("note: the old copy of /d/f stays at /d/.ftpdeploy-old-a1b2c3d4-"),
              std::string::npos)
        << oPut.cLines;
    EXPECT_NE(oPut.cLines.find("(server: 550 refused)"), std::string::npos) << oPut.cLines;
}

// A channel is shown once that its rename refuses an existing name; its
// later uploads then go aside first instead of renaming with the upload, and
// one that renames over an existing name keeps doing so.
TEST(ReplaceProtocol, WhatAChannelDoesIsLearntOnce) {
    CapturedStream oOut;
    CapturedStream oErr;
    Console oConsole(oOut.get(), oErr.get());
    TemporaryNames oNames("a1b2c3d4");
    ReplaceProtocol oProtocol(oNames, oConsole);
    FakeChannel oKeeps(Server::Keeps);
    FakeChannel oReplaces(Server::Replaces);
    for (FakeChannel* pChannel : {&oKeeps, &oReplaces}) {
        for (const char* cName : {"/d/a", "/d/b"}) {
            pChannel->_Files[cName] = "old";
            Replacement oJob;
            oJob._Final = cName;
            oJob._Temporary = oNames.upload("/d");
            SiteUpload oUpload;
            oUpload._Text = "new";
            oUpload._Exists = true;
            EXPECT_TRUE(oProtocol.publish(*pChannel, oJob, oUpload, 0).ok());
            EXPECT_EQ(pChannel->_Files[cName], "new");
        }
        EXPECT_EQ(pChannel->_Files.size(), 2u);
    }
    ASSERT_EQ(oKeeps._Calls.size(), 8u);
    EXPECT_EQ(oKeeps._Calls[0].rfind("upload+rename ", 0), 0u);
    EXPECT_EQ(oKeeps._Calls[4].rfind("upload /d/.ftpdeploy-tmp-", 0), 0u);
    EXPECT_EQ(oKeeps._Calls[5].rfind("rename /d/b /d/.ftpdeploy-old-", 0), 0u);
    ASSERT_EQ(oReplaces._Calls.size(), 2u);
    EXPECT_EQ(oReplaces._Calls[1].rfind("upload+rename ", 0), 0u);
}

}  // namespace
}  // namespace ftpdeploy
