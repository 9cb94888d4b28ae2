// Each change a run makes on the server, made and told in the past, or with
// -whatif only told and the server left as it is: the calls, the lines and
// the outcome.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CapturedStream.h"
#include "FakeSite.h"
#include "run/SiteChanges.h"

namespace ftpdeploy {
namespace {

// One change with what it should leave behind. _Call serves twice: as the entry expected in the
// site's _Calls, and as the key under which a test makes that call fail.
struct Change {
    const char* _Name;
    std::function<Outcome(SiteChanges&, RemoteSite&)> _Make;
    // The site's call it makes without -whatif.
    std::string _Call;
    // Its line without and with -whatif.
    std::string _Done;
    std::string _Would;
};

// Built once and returned by reference, so the tests can loop over it directly. The text each
// _Make passes last starts with a blank because it follows the verb: "removed" or "would remove",
// then " old.html".
const std::vector<Change>& changes() {
    static const std::vector<Change> aChanges{
        {"file removed",
         [](SiteChanges& oChanges, RemoteSite& oSite) {
             return oChanges.removeFile(oSite, "old.html", " old.html");
         },
         "remove old.html", "removed old.html", "would remove old.html"},
        {"folder removed",
         [](SiteChanges& oChanges, RemoteSite& oSite) {
             return oChanges.removeFolder(oSite, "empty", " folder empty/");
         },
         "rmdir empty", "removed folder empty/", "would remove folder empty/"},
        {"renamed",
         [](SiteChanges& oChanges, RemoteSite& oSite) {
             return oChanges.rename(oSite, "old.html", "new.html", " old.html to new.html");
         },
         "rename old.html new.html", "renamed old.html to new.html",
         "would rename old.html to new.html"},
    };
    return aChanges;
}

// A console with captured streams and a small site for one run. _Out and _Err must stay declared
// above _Console, whose initializer uses them, as members are initialized in the order of their
// declaration.
struct Server {
    CapturedStream _Out;
    CapturedStream _Err;
    Console _Console{_Out.get(), _Err.get()};
    FakeSite _Site;

    // "old.html" and "empty" are what the changes in the table work on; "there" is the folder the
    // makeFolder cases find already present. The tests compare _Calls whole, so filling the site
    // must not count as calls.
    Server() {
        _Site.text("old.html", "old");
        _Site.folder("empty");
        _Site.folder("there");
    }
};

// Runs each change in both modes. The outcome is ok either way; what differs is whether the site
// gets the call and which of the two lines is written.
TEST(SiteChangesTest, MadeAndToldInThePastOrWithWhatIfOnlyTold) {
    for (const Change& oChange : changes()) {
        for (bool bWhatIf : {false, true}) {
            SCOPED_TRACE(std::string(oChange._Name) + (bWhatIf ? ", -whatif" : ""));
            // A fresh server each time, since a change made without -whatif uses up the file or
            // folder that the next pass needs.
            Server oRun;
            SiteChanges oChanges(oRun._Console, bWhatIf);
            EXPECT_EQ(oChanges.writes(), !bWhatIf);
            // A copy, not a reference, so that it still holds the state before the change when the
            // two are compared below.
            FakeSite oBefore = oRun._Site;
            EXPECT_TRUE(oChange._Make(oChanges, oRun._Site).ok());
            EXPECT_EQ(oRun._Site._Calls,
                      bWhatIf ? std::vector<std::string>() : std::vector<std::string>{oChange._Call});
            if (bWhatIf) {
                // Files are compared by number only, and a rename would leave that number as it
                // is. For a rename it is the empty _Calls above that shows nothing was done.
                EXPECT_EQ(oRun._Site._Files.size(), oBefore._Files.size());
                EXPECT_EQ(oRun._Site._Folders, oBefore._Folders);
            }
            EXPECT_EQ(oRun._Out.text(), (bWhatIf ? oChange._Would : oChange._Done) + "\n");
            EXPECT_EQ(oRun._Err.text(), "");
        }
    }
}

// The failure must come back with its kind and message unchanged, and nothing may be told as done.
// So the line can only be written once the site's call has succeeded.
TEST(SiteChangesTest, AChangeTheServerRefusesOrBreaksHasNoLine) {
    for (const Change& oChange : changes()) {
        for (Failure nFailure : {Failure::Rejected, Failure::Broken}) {
            SCOPED_TRACE(oChange._Name);
            Server oRun;
            SiteChanges oChanges(oRun._Console, false);
            oRun._Site.fail(oChange._Call, Outcome(nFailure, "server: 550 No"));
            Outcome oOutcome = oChange._Make(oChanges, oRun._Site);
            EXPECT_EQ(oOutcome.failure(), nFailure);
            EXPECT_EQ(oOutcome.message(), "server: 550 No");
            EXPECT_EQ(oRun._Out.text(), "");
        }
    }
}

// Without -whatif the folder is always asked for with mkdir, whatever _SurelyMissing says. With
// -whatif a hasfolder call takes its place, and even that is left out when the folder is surely
// missing, so that case expects no calls at all.
TEST(SiteChangesTest, AFolderIsMadeOrWithWhatIfLookedForUnlessSurelyMissing) {
    struct Case {
        const char* _Name;
        bool _WhatIf;
        const char* _Path;
        bool _SurelyMissing;
        std::vector<std::string> _Calls;
        bool _Made;
        std::string _Out;
    };
    const std::vector<Case> aCases{
        {"made", false, "css", false, {"mkdir css"}, true, "created folder css/\n"},
        // Made also when the plan thought it missing: the server decides.
        {"made where surely missing", false, "css", true, {"mkdir css"}, true,
         "created folder css/\n"},
        {"there already", false, "there", false, {"mkdir there"}, false, ""},
        {"-whatif, not known", true, "css", false, {"hasfolder css"}, true,
         "would create folder css/\nnote: as asked\n"},
        {"-whatif, there", true, "there", false, {"hasfolder there"}, false, ""},
        {"-whatif, surely missing", true, "css", true, {}, true,
         "would create folder css/\nnote: as asked\n"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        Server oRun;
        SiteChanges oChanges(oRun._Console, oCase._WhatIf);
        FolderChange oFolder;
        oFolder._Path = oCase._Path;
        oFolder._SurelyMissing = oCase._SurelyMissing;
        oFolder._Shown = std::string(oCase._Path) + "/";
        oFolder._WhatIfNote = "note: as asked";
        // Starts as the opposite of what is expected, so the check below passes only if makeFolder
        // sets it in each case, also when the answer is false.
        bool bMade = !oCase._Made;
        EXPECT_TRUE(oChanges.makeFolder(oRun._Site, oFolder, bMade).ok());
        EXPECT_EQ(bMade, oCase._Made);
        EXPECT_EQ(oRun._Site._Calls, oCase._Calls);
        // "there" exists from the start, and "css" only after a run without -whatif. For "css"
        // with -whatif both sides are false: the folder is reported as one to create, yet not
        // created.
        EXPECT_EQ(oRun._Site._Folders.count(oCase._Path) > 0,
                  std::string(oCase._Path) == "there" || !oCase._WhatIf);
        EXPECT_EQ(oRun._Out.text(), oCase._Out);
    }
}

// The call that fails depends on the mode, as -whatif looks for the folder instead of making it.
// makeFolder only returns the failure; the caller passes it to folderFailed, which writes the line
// and words it by mode.
TEST(SiteChangesTest, AFolderThatCannotBeMadeOrLookedForHasItsErrorLine) {
    for (bool bWhatIf : {false, true}) {
        Server oRun;
        SiteChanges oChanges(oRun._Console, bWhatIf);
        const char* cCall = bWhatIf ? "hasfolder css" : "mkdir css";
        oRun._Site.fail(cCall, Outcome(Failure::Rejected, "server: 550 No"));
        FolderChange oFolder;
        oFolder._Path = "css";
        oFolder._Shown = "css/";
        // Starts true, so a failed call has to reset it: a caller must not take a folder as made
        // after an error.
        bool bMade = true;
        Outcome oOutcome = oChanges.makeFolder(oRun._Site, oFolder, bMade);
        EXPECT_EQ(oOutcome.failure(), Failure::Rejected) << cCall;
        EXPECT_FALSE(bMade) << cCall;
        EXPECT_EQ(oRun._Out.text(), "") << cCall;
        oChanges.folderFailed(oFolder._Shown, oOutcome);
        // Compares the whole error stream, so makeFolder must not have written an error of its own
        // before folderFailed did.
        EXPECT_EQ(oRun._Err.text(), bWhatIf ? "error: folder css/: server: 550 No\n"
                                            : "error: cannot create folder css/: server: 550 No\n");
    }
}

// put succeeds in both modes, so a caller needs no branch for -whatif. Only the site shows the
// difference: one file and one call, or neither. The output stays empty even when the file is
// written.
TEST(SiteChangesTest, TheRunsOwnFileIsWrittenWithoutALineAndNotWithWhatIf) {
    for (bool bWhatIf : {false, true}) {
        Server oRun;
        SiteChanges oChanges(oRun._Console, bWhatIf);
        SiteUpload oUpload;
        oUpload._Path = ".ftpdeploy-state";
        oUpload._Text = "ftpdeploy-state 2\n";
        SiteFile oPut;
        EXPECT_TRUE(oChanges.put(oRun._Site, oUpload, oPut).ok());
        EXPECT_EQ(oRun._Site._Files.count(".ftpdeploy-state"), bWhatIf ? 0u : 1u);
        EXPECT_EQ(oRun._Site._Calls, bWhatIf ? std::vector<std::string>()
                                             : std::vector<std::string>{"put .ftpdeploy-state"});
        EXPECT_EQ(oRun._Out.text(), "");
    }
}

}  // namespace
}  // namespace ftpdeploy
