// The removal step of a run over a site of the test's own that can refuse
// or break any call: what is removed, what is left, what the next state
// file keeps, and the lines.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CapturedStream.h"
#include "FakeSite.h"
#include "run/StaleRemoval.h"

namespace ftpdeploy {
namespace {

class StaleRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Published: index.html stays in the source; the rest left it.
        for (const char* cPath : {"index.html", "old.html", "gone/page.html",
                                  "gone/deep/site.css", "changed.txt", "vanished.txt"}) {
            _State.set(cPath, StateEntry{5, 100, 200, 5});
            _Site.file(cPath, 5, 200);
        }
        _Site._Files.erase("vanished.txt");
        _Site.file("changed.txt", 9, 300);
        for (const char* cFolder : {"gone", "gone/deep"}) {
            _State.addFolder(cFolder);
            _Site.folder(cFolder);
        }
    }

    struct Result {
        std::set<std::string> _Dropped;
        std::size_t _Removed = 0;
        std::size_t _Refused = 0;
        bool _Broken = false;
    };

    Result run(bool bWhatIf) {
        CapturedStream oOut;
        CapturedStream oErr;
        Result oResult;
        {
            Console oConsole(oOut.get(), oErr.get());
            SiteChanges oChanges(oConsole, bWhatIf);
            StaleRemoval oRemoval(_Site, oConsole, oChanges);
            oRemoval.run(RemovalPlan(_State, {"index.html"}, SkipRule()), _State);
            oResult = Result{oRemoval.dropped(), oRemoval.removed(), oRemoval.refused(),
                             !oRemoval.broken().ok()};
        }
        _Out = oOut.text();
        _Err = oErr.text();
        return oResult;
    }

    StateFile _State;
    FakeSite _Site;
    std::string _Out;
    std::string _Err;
};

TEST_F(StaleRemovalTest, RemovesWhatItLeftFoldersDeepestFirstAndNothingElse) {
    _Site.file("gone/deep/photo.jpg", 1, 1);  // not the tool's
    _Site.file("uploads.txt", 1, 1);
    Result oRemoval = run(false);
    EXPECT_FALSE(oRemoval._Broken);
    EXPECT_EQ(_Out,
              "left changed.txt: changed on the server since it was published\n"
              "removed gone/deep/site.css\n"
              "removed gone/page.html\n"
              "removed old.html\n"
              "left folder gone/deep/: not empty\n"
              "left folder gone/: not empty\n");
    EXPECT_EQ(_Err, "");
    EXPECT_EQ(oRemoval._Removed, 3u);
    EXPECT_EQ(oRemoval._Refused, 0u);
    EXPECT_EQ(oRemoval._Dropped, (std::set<std::string>{"changed.txt", "gone/deep/site.css",
                                                         "gone/page.html", "old.html",
                                                         "vanished.txt"}));
    EXPECT_EQ(_Site._Files.size(), 4u);  // index.html, changed.txt, photo.jpg, uploads.txt
    EXPECT_EQ(_Site._Folders, (std::set<std::string>{"", "gone", "gone/deep"}));

    // With the stranger gone, the folders go on the next run, the deepest first.
    _Site._Files.erase("gone/deep/photo.jpg");
    for (const std::string& cPath : oRemoval._Dropped) {
        _State.remove(cPath);
    }
    _Site._Calls.clear();
    oRemoval = run(false);
    EXPECT_EQ(_Out, "removed folder gone/deep/\nremoved folder gone/\n");
    EXPECT_EQ(_Site._Calls, (std::vector<std::string>{"list gone/deep", "rmdir gone/deep",
                                                      "list gone", "rmdir gone"}));
    EXPECT_EQ(_Site._Folders, (std::set<std::string>{""}));
}

TEST_F(StaleRemovalTest, WhatIfChangesNothingAndCountsTheFoldersItWouldEmpty) {
    Result oRemoval = run(true);
    EXPECT_EQ(_Out,
              "left changed.txt: changed on the server since it was published\n"
              "would remove gone/deep/site.css\n"
              "would remove gone/page.html\n"
              "would remove old.html\n"
              "would remove folder gone/deep/\n"
              "would remove folder gone/\n");
    EXPECT_EQ(oRemoval._Removed, 5u);
    for (const std::string& cCall : _Site._Calls) {
        EXPECT_TRUE(cCall.rfind("inspect ", 0) == 0 || cCall.rfind("list ", 0) == 0) << cCall;
    }
    EXPECT_EQ(_Site._Files.size(), 5u);
}

TEST_F(StaleRemovalTest, ARefusalKeepsItsEntryAndTheRestIsStillTried) {
    _Site.fail("remove gone/page.html", Outcome(Failure::Rejected, "550 Permission denied"));
    Result oRemoval = run(false);
    EXPECT_FALSE(oRemoval._Broken);
    EXPECT_EQ(oRemoval._Refused, 1u);
    EXPECT_EQ(_Err, "error: cannot remove gone/page.html: 550 Permission denied\n");
    EXPECT_EQ(oRemoval._Dropped.count("gone/page.html"), 0u);
    EXPECT_EQ(oRemoval._Dropped.count("old.html"), 1u);
    EXPECT_EQ(_Site._Files.count("old.html"), 0u);
    // Its folder still holds it; the one below went.
    EXPECT_NE(_Out.find("removed folder gone/deep/\n"), std::string::npos) << _Out;
    EXPECT_NE(_Out.find("left folder gone/: not empty\n"), std::string::npos) << _Out;

    _Site.fail("rmdir gone/deep", Outcome(Failure::Rejected, "550 Refused"));
    _Site._Folders.insert("gone/deep");
    _Site.file("gone/deep/site.css", 5, 200);
    oRemoval = run(false);
    EXPECT_EQ(oRemoval._Refused, 1u);
    EXPECT_EQ(oRemoval._Dropped.count("gone/deep"), 0u);
    EXPECT_NE(_Err.find("error: cannot remove folder gone/deep/: 550 Refused"), std::string::npos);
}

TEST_F(StaleRemovalTest, ABrokenConnectionEndsTheRemovalsAtOnce) {
    for (const std::string cCall : {"inspect gone/page.html", "remove gone/page.html",
                                    "list gone/deep", "rmdir gone/deep"}) {
        _Site = FakeSite();
        SetUp();
        _Site.fail(cCall, Outcome(Failure::Broken, "the connection broke"));
        Result oRemoval = run(false);
        EXPECT_TRUE(oRemoval._Broken) << cCall;
        EXPECT_EQ(_Site._Calls.back(), cCall);
        EXPECT_EQ(oRemoval._Refused, 0u) << cCall;
    }
}

}  // namespace
}  // namespace ftpdeploy
