// The state file a run leaves, from the last one and what the run did.
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "plan/NextState.h"

namespace ftpdeploy {
namespace {

const std::string cWhere = "ftp.test /site";

StateEntry entry(std::uint64_t nSize, std::int64_t nServerTime) {
    return StateEntry{nSize, 1600000000, nServerTime, nSize};
}

// The last run's state file: a.html, b.html and old.html in folder old.
StateFile last(const std::string& cDestination, bool bOther) {
    StateFile oState;
    oState.setDestination(cDestination);
    oState.set("a.html", entry(1, 1600000001));
    oState.set("b.html", entry(2, 1600000002));
    oState.set("old/old.html", entry(3, 1600000003));
    oState.addFolder("old");
    oState.setOtherDestination(bOther);
    return oState;
}

StateFile readBack(const std::string& cText) {
    StateFile oState;
    std::vector<std::string> aNotes;
    EXPECT_TRUE(oState.parse(cText, aNotes)) << cText;
    EXPECT_TRUE(aNotes.empty());
    return oState;
}

std::vector<std::string> pathsOf(const StateFile& oState) {
    std::vector<std::string> aPaths;
    for (const auto& [cPath, oEntry] : oState.files()) {
        aPaths.emplace_back(cPath);
    }
    return aPaths;
}

TEST(NextStateTest, KeepsWhatEarlierRunsSentLessWhatWasDroppedWithThisRunsFoldersAndFiles) {
    RunRecord oRun;
    oRun._Where = cWhere;
    oRun._Dropped = {"old/old.html", "old"};
    oRun._MadeFolders = {"css", "css/img"};
    oRun._Unchanged = {"a.html"};
    // A file sent again and one sent for the first time, in path order.
    oRun._Sent = {{"b.html", entry(20, 1700000002)}, {"css/img/c.png", entry(30, 1700000003)}};
    StateFile oNext = readBack(NextState::text(last(cWhere, false), oRun));
    EXPECT_EQ(oNext.destination(), cWhere);
    EXPECT_EQ(pathsOf(oNext), (std::vector<std::string>{"a.html", "b.html", "css/img/c.png"}));
    EXPECT_EQ(oNext.folders(), (std::set<std::string>{"css", "css/img"}));
    EXPECT_EQ(oNext.find("a.html")->_ServerTime, 1600000001);
    EXPECT_EQ(oNext.find("b.html")->_Size, 20u);
    EXPECT_EQ(oNext.find("b.html")->_ServerTime, 1700000002);
    EXPECT_EQ(oNext.find("css/img/c.png")->_ServerSize, 30u);
}

TEST(NextStateTest, OfAnotherDestinationsRecordsOnlyTheFilesFoundAsRecordedStay) {
    struct Case {
        const char* _Name;
        bool _Other;
        bool _SetsTimes;
        std::vector<std::string> _Paths;
        std::set<std::string> _Folders;
    };
    const std::vector<Case> aCases{
        {"this destination's", false, false, {"a.html", "b.html", "new.html", "old/old.html"},
         {"old"}},
        {"another's, times not kept", true, false, {"a.html", "new.html"}, {}},
        // Where the server keeps given times, no record is needed to find a file unchanged.
        {"another's, times kept", true, true, {"new.html"}, {}},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        RunRecord oRun;
        oRun._Where = cWhere;
        oRun._SetsTimes = oCase._SetsTimes;
        // Unchanged, and one the last state file does not know.
        oRun._Unchanged = {"a.html", "x.html"};
        oRun._Sent = {{"new.html", entry(4, 1700000004)}};
        StateFile oNext = readBack(NextState::text(last("ftp.other /www", oCase._Other), oRun));
        // Named for this destination from now on.
        EXPECT_EQ(oNext.destination(), cWhere);
        EXPECT_EQ(pathsOf(oNext), oCase._Paths);
        EXPECT_EQ(oNext.folders(), oCase._Folders);
    }
}

TEST(NextStateTest, ARunThatChangedNothingLeavesTheSameText) {
    StateFile oLast = last(cWhere, false);
    std::string cLast = oLast.text();
    RunRecord oRun;
    oRun._Where = cWhere;
    oRun._Unchanged = {"a.html", "b.html", "old/old.html"};
    EXPECT_EQ(NextState::text(oLast, oRun), cLast);
}

// leavesAsRead() says so only where the next text is the very text read.
TEST(NextStateTest, LeavesAStateFileAsReadOnlyWhereItsTextWouldBeTheSame) {
    std::string cRead = last(cWhere, false).text();
    StateFile oRead;
    std::vector<std::string> aNotes;
    ASSERT_TRUE(oRead.parse(cRead, aNotes));
    const std::vector<std::pair<const char*, std::function<void(RunRecord&, StateFile&)>>> aCases{
        {"nothing changed", [](RunRecord&, StateFile&) {}},
        {"another name", [](RunRecord& oRun, StateFile&) { oRun._Where = "ftp://other /site"; }},
        {"a file dropped", [](RunRecord& oRun, StateFile&) { oRun._Dropped = {"a.html"}; }},
        {"a folder made", [](RunRecord& oRun, StateFile&) { oRun._MadeFolders = {"new"}; }},
        {"a file sent as it was recorded",
         [](RunRecord& oRun, StateFile& oLast) { oRun._Sent = {{"a.html", *oLast.find("a.html")}}; }},
        {"a file sent anew",
         [](RunRecord& oRun, StateFile&) { oRun._Sent = {{"a.html", StateEntry{1, 2, 3, 4}}}; }},
        {"another destination's file", [](RunRecord&, StateFile& oLast) { oLast.setOtherDestination(true); }},
    };
    for (const auto& [cName, fnChange] : aCases) {
        SCOPED_TRACE(cName);
        StateFile oLast = oRead;
        RunRecord oRun;
        oRun._Where = cWhere;
        oRun._Unchanged = {"a.html", "b.html", "old/old.html"};
        fnChange(oRun, oLast);
        bool bSame = NextState::text(oLast, oRun) == cRead;
        // Never for a changed text; where it says nothing, the text is made and compared.
        if (NextState::leavesAsRead(oLast, oRun)) {
            EXPECT_TRUE(bSame);
        }
        EXPECT_EQ(NextState::leavesAsRead(oLast, oRun), std::string(cName) == "nothing changed");
    }
}

}  // namespace
}  // namespace ftpdeploy
