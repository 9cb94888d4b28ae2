// What earlier runs left in the destination: each kind of leftover, what is
// done with it, its line, and what the plan sees afterwards.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CapturedStream.h"
#include "FakeSite.h"
#include "run/LeftoverCleanup.h"

namespace ftpdeploy {
namespace {

// Has the form of this program's temporary names, but its run mark 0123abcd differs from the
// ab12cd34 that the Cleanup struct gives TemporaryNames, so the cleanup takes it for another
// run's.
const std::string cUpload = ".ftpdeploy-tmp-0123abcd-1";
// This run's own: never a leftover.
const std::string cOwn = ".ftpdeploy-tmp-ab12cd34-1";

// Builds the path of an old copy as an earlier run, marked dd00dd00, would have named it. The name
// does not spell out the final name but carries markOf(cFinal), and the cleanup has to find the
// final name again by that mark.
std::string aside(const std::string& cFolder, const std::string& cFinal, int nNumber) {
    std::string cName = ".ftpdeploy-old-dd00dd00-" + std::to_string(nNumber) + "-" +
                        TemporaryNames::markOf(cFinal);
    return cFolder.empty() ? cName : cFolder + "/" + cName;
}

// One destination in memory with what a cleanup needs around it. The streams are declared before
// _Console because members are initialized in that order and the console takes both of them.
struct Cleanup {
    CapturedStream _Out;
    CapturedStream _Err;
    Console _Console{_Out.get(), _Err.get()};
    FakeSite _Site;
    StateFile _State;
    // The source files whose names an old copy can be matched to. A mark made from gone.html fits
    // neither, which is what makes that copy an unknown one in the first test.
    std::vector<SourceFile> _Files{{"index.html", {}, 5, 1}, {"css/site.css", {}, 5, 1}};
    Inventory _Inventory;
    TemporaryNames _Names{"ab12cd34"};

    // The folder has to exist even where a test puts no file in it, since run() expects the
    // listing of css to succeed.
    Cleanup() { _Site.folder("css"); }

    Outcome run(bool bWhatIf) {
        // The cleanup works from listings already read, so they are taken here, after the test has
        // placed its files. Only the top and css are listed; a test that uses a further folder
        // adds its listing itself.
        for (const std::string& cFolder : {std::string(), std::string("css")}) {
            EXPECT_TRUE(_Site.list(cFolder, _Inventory._Listings[cFolder]).ok());
        }
        // Drops the list calls made just above, so that _Calls holds only what the cleanup itself
        // asks of the server.
        _Site._Calls.clear();
        SiteChanges oChanges(_Console, bWhatIf);
        LeftoverCleanup oCleanup(_Site, _Console, oChanges, _Names, _State, _Files);
        return oCleanup.run(_Inventory);
    }
};

// The final name decides about an old copy: css/site.css is there, so its copy is removed;
// index.html is missing, so its copy is renamed back; for gone.html no source file is known, so
// the copy stays with a note.
TEST(LeftoverCleanupTest, EachLeftoverSettledAsItsKindAndItsFinalNameTell) {
    const std::string cBeside = aside("css", "site.css", 1);
    const std::string cBack = aside("", "index.html", 2);
    const std::string cUnknown = aside("", "gone.html", 3);
    for (bool bWhatIf : {false, true}) {
        SCOPED_TRACE(bWhatIf ? "-whatif" : "for real");
        Cleanup oRun;
        oRun._Site.file("css/site.css", 5, 1);
        for (const std::string& cPath : {cUpload, cOwn, cBeside, cBack, cUnknown}) {
            oRun._Site.file(cPath, 3, 1);
        }
        // Published under a temporary's form by an earlier version: a file.
        oRun._Site.file("css/" + cUpload, 3, 1);
        // The state's entry is all that tells this file from a leftover: the same name at the top,
        // without an entry, is removed.
        oRun._State.set("css/" + cUpload, StateEntry{3, 1, 1, 3});
        EXPECT_TRUE(oRun.run(bWhatIf).ok());
        auto fnVerb = [&](const char* cDone, const char* cDo) {
            return bWhatIf ? "would " + std::string(cDo) : std::string(cDone);
        };
        // In the order of the folders and their names.
        EXPECT_EQ(oRun._Out.text(),
                  fnVerb("renamed", "rename") + " the old copy " + cBack +
                      " back to index.html, which an earlier run left without a file\n" +
                      "note: " + cUnknown +
                      " holds an old file that an earlier run moved aside: left in place\n" +
                      fnVerb("removed", "remove") + " the temporary " + cUpload +
                      " of an earlier run\n" + fnVerb("removed", "remove") + " the old copy " +
                      cBeside + " of css/site.css that an earlier run moved aside\n");
        // The calls follow the order of the lines printed, "old" before "tmp" at the top and then
        // css. The unknown copy has a line but no call, and -whatif makes no call at all.
        EXPECT_EQ(oRun._Site._Calls,
                  bWhatIf ? std::vector<std::string>()
                          : (std::vector<std::string>{"rename " + cBack + " index.html",
                                                      "remove " + cUpload, "remove " + cBeside}));
        // Renamed back, index.html is there for the plan; with -whatif it is still missing.
        EXPECT_EQ(oRun._Inventory.listing("")->find("index.html") != nullptr, !bWhatIf);
        // These three stay in both modes: the file the state knows, this run's own temporary, and
        // the copy without a known final name.
        EXPECT_EQ(oRun._Site._Files.count("css/" + cUpload), 1u);
        EXPECT_EQ(oRun._Site._Files.count(cOwn), 1u);
        EXPECT_EQ(oRun._Site._Files.count(cUnknown), 1u);
    }
}

TEST(LeftoverCleanupTest, ARefusalIsANoteAndABrokenConnectionEndsTheCleanup) {
    const std::string cBeside = aside("css", "site.css", 1);
    struct Case {
        const char* _Name;
        std::string _Call;
        Failure _Failure;
        std::string _Out;
        bool _Broken;
    };
    // Each case lets a single call fail. A refusal costs only that leftover, and the next ones are
    // still settled; a broken connection prints no note and comes back as the outcome.
    const std::vector<Case> aCases{
        {"a temporary refused", "remove " + cUpload, Failure::Rejected,
         "note: cannot remove the temporary " + cUpload + " of an earlier run: server: 550 No\n"
         "removed the old copy " + cBeside + " of css/site.css that an earlier run moved aside\n",
         false},
        {"an old copy refused", "remove " + cBeside, Failure::Rejected,
         "removed the temporary " + cUpload + " of an earlier run\n"
         "note: cannot settle the old copy " + cBeside + " of css/site.css: server: 550 No\n",
         false},
        // The other folders are not tried.
        {"broken on an old copy", "remove " + cBeside, Failure::Broken,
         "removed the temporary " + cUpload + " of an earlier run\n", true},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        Cleanup oRun;
        oRun._Site.file("css/site.css", 5, 1);
        oRun._Site.file(cUpload, 3, 1);
        oRun._Site.file(cBeside, 3, 1);
        oRun._Site.folder("js");
        // A leftover in a folder that comes after css, so its line shows whether the cleanup went
        // on past the failure.
        oRun._Site.file("js/" + cUpload, 3, 1);
        oRun._Site.fail(oCase._Call, Outcome(oCase._Failure, "server: 550 No"));
        // Listed here because run() reads only the top and css; without this listing the cleanup
        // would not see js.
        EXPECT_TRUE(oRun._Site.list("js", oRun._Inventory._Listings["js"]).ok());
        Outcome oOutcome = oRun.run(false);
        EXPECT_EQ(!oOutcome.ok(), oCase._Broken);
        std::string cOut = oRun._Out.text();
        std::string cJs = "removed the temporary js/" + cUpload + " of an earlier run\n";
        // The js line is expected after a refusal and must be missing after a break.
        EXPECT_EQ(cOut, oCase._Out + (oCase._Broken ? "" : cJs));
    }
}

}  // namespace
}  // namespace ftpdeploy
