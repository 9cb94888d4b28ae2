// Which of the state file's entries a run may remove.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plan/RemovalPlan.h"
#include "plan/StateFile.h"

namespace ftpdeploy {
namespace {

// Tests the two steps that settle a removal. A RemovalPlan built from the state, the source's
// paths and a skip rule lists the candidate files and folders; decide() then holds one recorded
// entry against what the server reports and picks an action. The entry() helper builds the
// recorded side: without its last argument no server size is known, and the cases then expect the
// local size to be compared.
StateEntry entry(std::uint64_t nSize, std::int64_t nLocal, std::optional<std::int64_t> nServer,
                 std::optional<std::uint64_t> nServerSize = std::nullopt) {
    return StateEntry{nSize, nLocal, nServer, nServerSize};
}

TEST(RemovalPlan, ChoosesOnlyStaleEntriesOutsideTheSkipFolder) {
    StateFile oState;
    // Besides stale files, the list holds names that must stay out of the plan: one in another
    // case than the skip rule, one the source now has as a folder, and the tool's own .ftpdeploy-
    // names.
    for (const char* cPath : {"index.html", "old.html", "old/page.html", "old/deep/x.css",
                              "App_Data/db.sqlite", "sub/App_Data/db.sqlite", "app_data/x",
                              "now-a-folder", ".ftpdeploy-state", ".ftpdeploy-lock/owner",
                              "a/.ftpdeploy-tmp-k3y9run1-1"}) {
        oState.set(cPath, StateEntry{});
    }
    // Folders "kept" and "sub" are still in the source and stay, while "sub/App_Data" goes, as the
    // rule covers just the top one.
    for (const char* cFolder : {"old", "old/deep", "kept", "App_Data", "sub", "sub/App_Data"}) {
        oState.addFolder(cFolder);
    }
    SkipRule oSkip;
    ASSERT_TRUE(oSkip.parse("App_Data"));
    RemovalPlan oPlan(oState, {"index.html", "kept", "sub", "now-a-folder"}, oSkip);
    // Files come in byte order: "old.html" precedes "old/deep/x.css" because '.' (0x2E) is less
    // than '/' (0x2F).
    EXPECT_EQ(oPlan.files(), (std::vector<std::string>{"old.html", "old/deep/x.css",
                                                       "old/page.html", "sub/App_Data/db.sqlite"}));
    // Deepest first; a skip folder matches one folder only, case aside.
    EXPECT_EQ(oPlan.folders(), (std::vector<std::string>{"old/deep", "sub/App_Data", "old"}));
}

// The source's paths in runs of their own order, few or many, or in none.
TEST(RemovalPlan, TakesTheSourcesPathsInAnyOrder) {
    StateFile oState;
    std::vector<std::string> aKept;
    for (int nAt = 0; nAt < 40; ++nAt) {
        std::string cPath = "p" + std::to_string(nAt);
        oState.set(cPath, StateEntry{});
        aKept.push_back(cPath);
    }
    // These two sort before and after all the p names, so a comparison that stops early at either
    // end would miss one.
    oState.set("zz-gone", StateEntry{});
    oState.set("a-gone", StateEntry{});
    std::vector<std::string> aSorted = aKept;
    std::sort(aSorted.begin(), aSorted.end());
    std::vector<std::string> aReversed(aSorted.rbegin(), aSorted.rend());
    // Folders, then files, then a few more: three runs.
    std::vector<std::string> aRuns(aSorted.begin() + 20, aSorted.end());
    // With indexes 20-39, 3-19 and 0-2, the runs hold 20 + 17 + 3 = 40 paths, each once.
    aRuns.insert(aRuns.end(), aSorted.begin() + 3, aSorted.begin() + 20);
    aRuns.insert(aRuns.end(), aSorted.begin(), aSorted.begin() + 3);
    for (const std::vector<std::string>* pSource : {&aSorted, &aReversed, &aRuns}) {
        // The views point into the strings of *pSource, which outlive the plan.
        std::vector<std::string_view> aSource(pSource->begin(), pSource->end());
        RemovalPlan oPlan(oState, aSource, SkipRule());
        EXPECT_EQ(oPlan.files(), (std::vector<std::string>{"a-gone", "zz-gone"}));
    }
}

TEST(RemovalPlan, RemovesOnlyWhatTheServerStillHoldsAsPublished) {
    using Kind = ServerFile::Kind;
    using Action = Removal::Action;
    struct Case {
        StateEntry _Entry;
        ServerFile _Server;
        Action _Action;
    };
    // A server time missing on either side does not block removal, but an unknown server size
    // gives Keep, as nothing can be compared. A differing size or time, or a folder under the
    // name, gives Disown.
    const std::vector<Case> aCases{
        {entry(5, 10, 20, 5), {Kind::File, 5, 20}, Action::Remove},
        {entry(5, 10, 20, 5), {Kind::File, 5, std::nullopt}, Action::Remove},
        {entry(5, 10, std::nullopt), {Kind::File, 5, 99}, Action::Remove},
        {entry(5, 10, 20), {Kind::File, 5, 20}, Action::Remove},
        // The server keeps text files with other line ends: its own size counts.
        {entry(5, 10, 20, 6), {Kind::File, 6, 20}, Action::Remove},
        {entry(5, 10, 20, 6), {Kind::File, 5, 20}, Action::Disown},
        {entry(5, 10, 20, 5), {Kind::File, 6, 20}, Action::Disown},
        {entry(5, 10, 20, 5), {Kind::File, 5, 21}, Action::Disown},
        {entry(5, 10, 20, 5), {Kind::Folder, std::nullopt, std::nullopt}, Action::Disown},
        {entry(5, 10, 20, 5), {Kind::File, std::nullopt, 20}, Action::Keep},
        {entry(5, 10, 20, 5), {Kind::Unknown, std::nullopt, std::nullopt}, Action::Keep},
        {entry(5, 10, 20, 5), {Kind::Missing, std::nullopt, std::nullopt}, Action::Forget},
    };
    for (std::size_t nCase = 0; nCase < aCases.size(); ++nCase) {
        const Case& oCase = aCases[nCase];
        Removal oRemoval = RemovalPlan::decide("old/page.html", oCase._Entry, oCase._Server);
        EXPECT_EQ(oRemoval._Action, oCase._Action) << "case " << nCase;
        EXPECT_EQ(oRemoval._Path, "old/page.html");
        // A reason is due just where the file stays on the server although the source dropped it.
        bool bSaysWhy = oCase._Action == Action::Keep || oCase._Action == Action::Disown;
        EXPECT_EQ(oRemoval._Reason.empty(), !bSaysWhy) << "case " << nCase;
    }
}

}  // namespace
}  // namespace ftpdeploy
