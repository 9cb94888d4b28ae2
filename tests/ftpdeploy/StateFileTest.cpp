// The state file: what it records, and how it reads older and damaged files.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plan/StateFile.h"

namespace ftpdeploy {
namespace {

const std::string cTime = "20200102030405";  // 1577934245

StateEntry entry(std::uint64_t nSize, std::int64_t nLocal, std::optional<std::int64_t> nServer,
                 std::optional<std::uint64_t> nServerSize = std::nullopt) {
    return StateEntry{nSize, nLocal, nServer, nServerSize};
}

TEST(StateFile, RoundTripsEntriesFoldersAndItsDestination) {
    StateFile oState;
    oState.setDestination("ftpes://web01:2121 /var/www/100% site");
    oState.set("index.html", entry(5, 1577934245, 1577934300, 5));
    oState.set("dir ä b/f ü.txt", entry(0, 0, 86400));
    oState.set("100%/a b.txt", entry(123456789012ull, 1, std::nullopt));
    oState.addFolder("dir ä b");
    oState.addFolder("100%");
    std::string cText = oState.text();

    StateFile oRead;
    std::vector<std::string> aNotes;
    ASSERT_TRUE(oRead.parse(cText, aNotes));
    EXPECT_TRUE(aNotes.empty());
    EXPECT_EQ(oRead.destination(), "ftpes://web01:2121 /var/www/100% site");
    EXPECT_EQ(oRead.size(), 3u);
    EXPECT_EQ(oRead.folders(), (std::set<std::string>{"100%", "dir ä b"}));
    const StateEntry* oEntry = oRead.find("100%/a b.txt");
    ASSERT_NE(oEntry, nullptr);
    EXPECT_EQ(oEntry->_Size, 123456789012ull);
    EXPECT_EQ(oEntry->_LocalTime, 1);
    EXPECT_FALSE(oEntry->_ServerTime.has_value());
    EXPECT_FALSE(oEntry->_ServerSize.has_value());
    oEntry = oRead.find("index.html");
    ASSERT_NE(oEntry, nullptr);
    EXPECT_EQ(oEntry->_ServerTime, 1577934300);
    EXPECT_EQ(oEntry->_ServerSize, 5u);
    EXPECT_EQ(oRead.text(), cText);

    oRead.remove("100%");
    oRead.remove("index.html");
    EXPECT_EQ(oRead.folders(), std::set<std::string>{"dir ä b"});
    EXPECT_EQ(oRead.find("index.html"), nullptr);
}

// Entries added as the text is written (a run's uploads) come out as if set
// on the file: before, between and after its own, in place of those of their
// paths, in the order of the paths.
TEST(StateFile, WritesAddedEntriesAsIfSet) {
    StateFile oState;
    oState.setDestination("ftp://web01 /www");
    oState.set("b/one", entry(1, 10, 100, 1));
    oState.set("b/three", entry(3, 30, std::nullopt));
    oState.set("d", entry(4, 40, 400));
    oState.addFolder("b");
    const std::vector<std::pair<std::string, StateEntry>> aAdded{
        {"a", entry(9, 90, 900, 9)},        // before every own entry
        {"b/three", entry(33, 31, 301, 33)},  // in place of an own one
        {"b/two", entry(2, 20, std::nullopt)},  // between
        {"e", entry(5, 50, 500)},           // after
    };
    StateFile oSet = oState;
    for (const auto& [cPath, oEntry] : aAdded) {
        oSet.set(cPath, oEntry);
    }
    std::string cText = oState.text(aAdded.size(), [&](std::size_t nAt, std::string_view& cPath,
                                                       StateEntry& oEntry) {
        cPath = aAdded[nAt].first;
        oEntry = aAdded[nAt].second;
    });
    EXPECT_EQ(cText, oSet.text());
    EXPECT_EQ(oState.text(0, nullptr), oState.text());
    StateFile oRead;
    std::vector<std::string> aNotes;
    ASSERT_TRUE(oRead.parse(cText, aNotes));
    EXPECT_EQ(oRead.size(), 6u);
    ASSERT_NE(oRead.find("b/three"), nullptr);
    EXPECT_EQ(oRead.find("b/three")->_Size, 33u);
}

// A file not in the order of its paths (written by hand, or by another
// tool) reads as if it were, a path given twice by its last line, and is
// written back in order.
TEST(StateFile, ReadsEntriesInAnyOrderTheLastOfAPathCounting) {
    auto fnLine = [](const std::string& cPath, int nSize) {
        return "file " + std::to_string(nSize) + " " + cTime + " - - " + cPath + "\n";
    };
    struct Case {
        const char* _What;
        std::vector<std::pair<std::string, int>> _Lines;
    };
    const std::vector<Case> aCases{
        {"in order", {{"a", 1}, {"a-b", 2}, {"a/b", 3}, {"b", 4}}},
        {"reversed", {{"b", 4}, {"a/b", 3}, {"a-b", 2}, {"a", 1}}},
        {"a path twice, apart", {{"a/b", 9}, {"a", 1}, {"b", 4}, {"a-b", 2}, {"a/b", 3}}},
        {"a path twice in a row", {{"a", 1}, {"a-b", 2}, {"a/b", 3}, {"b", 7}, {"b", 4}}},
        {"a path three times", {{"b", 5}, {"a", 1}, {"b", 6}, {"a-b", 2}, {"a/b", 3}, {"b", 4}}},
    };
    StateFile oExpected;
    oExpected.setDestination("ftp://web01 /www");
    for (const auto& [cPath, nSize] : std::vector<std::pair<std::string, int>>{{"a", 1}, {"a-b", 2}, {"a/b", 3}, {"b", 4}}) {
        oExpected.set(cPath, entry(nSize, 1577934245, std::nullopt));
    }
    for (const Case& oCase : aCases) {
        std::string cText = "ftpdeploy-state 2\ndestination ftp://web01 /www\n";
        for (const auto& [cPath, nSize] : oCase._Lines) {
            cText += fnLine(cPath, nSize);
        }
        StateFile oState;
        std::vector<std::string> aNotes;
        ASSERT_TRUE(oState.parse(cText, aNotes)) << oCase._What;
        EXPECT_TRUE(aNotes.empty()) << oCase._What;
        EXPECT_EQ(oState.size(), 4u) << oCase._What;
        EXPECT_EQ(oState.text(), oExpected.text()) << oCase._What;
        ASSERT_NE(oState.find("b"), nullptr) << oCase._What;
        EXPECT_EQ(oState.find("b")->_Size, 4u) << oCase._What;
        EXPECT_EQ(oState.find("a/b")->_Size, 3u) << oCase._What;
        EXPECT_EQ(oState.find("a/"), nullptr) << oCase._What;
        EXPECT_EQ(oState.find("c"), nullptr) << oCase._What;
    }
}

TEST(StateFile, RemovesManyPathsAtOnceAndKeepsOnlyTheFilesItIsGiven) {
    auto fnState = [] {
        StateFile oState;
        for (const char* cPath : {"a", "b", "c/d", "c/e", "f"}) {
            oState.set(cPath, entry(1, 2, 3));
        }
        oState.addFolder("c");
        oState.addFolder("g");
        return oState;
    };
    auto fnPaths = [](const StateFile& oState) {
        std::vector<std::string> aPaths;
        for (const auto& [cPath, oEntry] : oState.files()) {
            aPaths.emplace_back(cPath);
        }
        return aPaths;
    };
    StateFile oRemoved = fnState();
    // Files, a folder, and a path it does not hold.
    oRemoved.remove(std::set<std::string>{"a", "c/e", "g", "missing"});
    EXPECT_EQ(fnPaths(oRemoved), (std::vector<std::string>{"b", "c/d", "f"}));
    EXPECT_EQ(oRemoved.folders(), std::set<std::string>{"c"});
    oRemoved.remove(std::set<std::string>());
    EXPECT_EQ(oRemoved.size(), 3u);

    StateFile oKept = fnState();
    // Out of order, a path twice, and one it does not hold.
    oKept.keepOnly({"f", "c/d", "missing", "f"});
    EXPECT_EQ(fnPaths(oKept), (std::vector<std::string>{"c/d", "f"}));
    EXPECT_TRUE(oKept.folders().empty());
    EXPECT_NE(oKept.find("f"), nullptr);
    EXPECT_EQ(oKept.find("a"), nullptr);
    StateFile oNone = fnState();
    oNone.keepOnly({});
    EXPECT_EQ(oNone.size(), 0u);
}

// asWritten() holds exactly where text() gives the text read back byte for byte.
TEST(StateFile, KnowsWhetherItWritesTheTextItWasReadFrom) {
    const std::string cHead = "ftpdeploy-state 2\n";
    const std::string cDest = "destination ftp://web01 /w%25w\n";
    const std::string cA = "file 5 " + cTime + " 5 " + cTime + " a%25.html\n";
    const std::string cB = "file 7 " + cTime + " - - b/c d.html\n";
    const std::vector<std::pair<const char*, std::string>> aCases{
        {"as written", cHead + cDest + "folder b\nfolder c\n" + cA + cB},
        {"no destination, no folders", cHead + cA + cB},
        {"header only", cHead},
        {"a destination alone", cHead + cDest},
        {"first format", "ftpdeploy-state 1\n5 " + cTime + " " + cTime + " a.html\n"},
        {"files out of order", cHead + cDest + cB + cA},
        {"a file twice", cHead + cA + cA},
        {"a folder twice", cHead + "folder b\nfolder b\n"},
        {"folders out of order", cHead + "folder c\nfolder b\n"},
        {"a folder after a file", cHead + cA + "folder b\n"},
        {"the destination after a folder", cHead + "folder b\n" + cDest},
        {"no line end at the end", cHead + cA + cB.substr(0, cB.size() - 1)},
        {"CR LF line ends", "ftpdeploy-state 2\r\n" + cA},
        {"an empty line", cHead + "\n" + cA},
        {"an escape that needs none", cHead + "file 5 " + cTime + " 5 " + cTime + " %61.html\n"},
        {"a size with a leading zero", cHead + "file 05 " + cTime + " 5 " + cTime + " a.html\n"},
        {"a time with a fraction", cHead + "file 5 " + cTime + ".5 5 " + cTime + " a.html\n"},
        {"a leap second", cHead + "file 5 20161231235960 5 " + cTime + " a.html\n"},
        {"an unreadable line", cHead + cA + "file x\n"},
        {"a destination escaped in lower case", cHead + "destination a%0ab\n"},
    };
    for (std::size_t nAt = 0; nAt < aCases.size(); ++nAt) {
        const auto& [cName, cText] = aCases[nAt];
        SCOPED_TRACE(cName);
        StateFile oState;
        std::vector<std::string> aNotes;
        ASSERT_TRUE(oState.parse(cText, aNotes));
        EXPECT_EQ(oState.asWritten(), oState.text() == cText);
        // The first four are as written; no other is.
        EXPECT_EQ(oState.asWritten(), nAt < 4);
    }
    StateFile oState;
    std::vector<std::string> aNotes;
    ASSERT_TRUE(oState.parse(cHead + cDest + "folder b\n" + cA + cB, aNotes));
    ASSERT_TRUE(oState.asWritten());
    // Changes that leave the text as it was, then each that does not.
    oState.setDestination("ftp://web01 /w%w");
    oState.addFolder("b");
    oState.remove(std::set<std::string>());
    EXPECT_TRUE(oState.asWritten());
    const std::vector<std::pair<const char*, std::function<void(StateFile&)>>> aChanges{
        {"destination", [](StateFile& oChanged) { oChanged.setDestination("ftp://web02 /w"); }},
        {"folder", [](StateFile& oChanged) { oChanged.addFolder("e"); }},
        {"set", [](StateFile& oChanged) { oChanged.set("b/c d.html", entry(7, 1577934245, std::nullopt)); }},
        {"remove", [](StateFile& oChanged) { oChanged.remove("z"); }},
        {"remove many", [](StateFile& oChanged) { oChanged.remove(std::set<std::string>{"z"}); }},
        {"keep only", [](StateFile& oChanged) { oChanged.keepOnly({"a%.html", "b/c d.html"}); }},
    };
    for (const auto& [cName, fnChange] : aChanges) {
        SCOPED_TRACE(cName);
        StateFile oChanged = oState;
        fnChange(oChanged);
        EXPECT_FALSE(oChanged.asWritten());
    }
    EXPECT_FALSE(StateFile().asWritten());
}

TEST(StateFile, ReadsTheFirstFormatWithoutADestination) {
    StateFile oState;
    std::vector<std::string> aNotes;
    ASSERT_TRUE(oState.parse("ftpdeploy-state 1\n5 " + cTime + " 19700102000000 a%25b.txt\n", aNotes));
    EXPECT_TRUE(aNotes.empty());
    EXPECT_TRUE(oState.destination().empty());
    const StateEntry* oEntry = oState.find("a%b.txt");
    ASSERT_NE(oEntry, nullptr);
    EXPECT_EQ(oEntry->_Size, 5u);
    EXPECT_EQ(oEntry->_LocalTime, 1577934245);
    EXPECT_EQ(oEntry->_ServerTime, 86400);
    // It was kept only while the server held the size sent.
    EXPECT_EQ(oEntry->_ServerSize, 5u);
    EXPECT_EQ(oState.text().rfind("ftpdeploy-state 2\n", 0), 0u);
}

TEST(StateFile, RefusesWhatItDidNotWrite) {
    for (const std::string& cText : std::vector<std::string>{
             "", "<html>", "ftpdeploy-state 3\n", "ftpdeploy-state 10\n", " ftpdeploy-state 2\n",
             std::string("ftpdeploy-state\0 2\n", 19)}) {
        StateFile oState;
        oState.set("kept", StateEntry{});
        oState.addFolder("kept");
        std::vector<std::string> aNotes;
        EXPECT_FALSE(oState.parse(cText, aNotes)) << cText;
        EXPECT_EQ(oState.size(), 0u);
        EXPECT_TRUE(oState.folders().empty());
    }
}

// Each bad line is left out with one note; the good line after it is read.
TEST(StateFile, LeavesOutEachBadEntryWithOneNote) {
    const std::string cGood = "file 1 " + cTime + " 1 " + cTime + " good.txt";
    const std::vector<std::string> aBad{
        "",
        "garbage",
        "file",
        "file 5 " + cTime + " x.txt",
        "file five " + cTime + " 5 " + cTime + " x.txt",
        "file 5 soon 5 " + cTime + " x.txt",
        "file 5 " + cTime + " -5 " + cTime + " x.txt",
        "file 5 " + cTime + " 5 " + cTime + " ",
        "file 5 " + cTime + " 5 " + cTime + " bad%4",
        "file 5 " + cTime + " 5 " + cTime + " bad%zz",
        "file 5 " + cTime + " 5 " + cTime + " ../etc/passwd",
        "file 5 " + cTime + " 5 " + cTime + " a/../../b",
        "file 5 " + cTime + " 5 " + cTime + " /etc/passwd",
        "file 5 " + cTime + " 5 " + cTime + " a//b",
        "file 5 " + cTime + " 5 " + cTime + " a/",
        "file 5 " + cTime + " 5 " + cTime + " ./a",
        "file 5 " + cTime + " 5 " + cTime + " a\\..\\b",
        "file 5 " + cTime + " 5 " + cTime + " a%00b",
        "file 5 " + cTime + " 5 " + cTime + " a%0Ab",
        "file 5 " + cTime + " 5 " + cTime + " a%0Db",
        "file 5 " + cTime + " 5 " + cTime + " " + std::string("a\0b", 3),
        "file 99999999999999999999999 " + cTime + " 5 " + cTime + " x.txt",
        "folder ",
        "folder ..",
        "folder /var/www",
        "folder a/%2E%2E",
        "unknown x",
        "destination ",
        std::string(100000, 'x'),
    };
    for (const std::string& cBad : aBad) {
        StateFile oState;
        std::vector<std::string> aNotes;
        ASSERT_TRUE(oState.parse("ftpdeploy-state 2\n" + cBad + "\n" + cGood + "\n", aNotes)) << cBad;
        ASSERT_EQ(aNotes.size(), 1u) << cBad;
        EXPECT_EQ(aNotes.front().find('\n'), std::string::npos);
        EXPECT_LT(aNotes.front().size(), 200u);
        EXPECT_EQ(oState.size(), 1u) << cBad;
        EXPECT_NE(oState.find("good.txt"), nullptr) << cBad;
        EXPECT_TRUE(oState.folders().empty()) << cBad;
        for (const auto& [cPath, oEntry] : oState.files()) {
            EXPECT_TRUE(StateFile::isInside(cPath)) << cPath;
        }
    }
}

// Truncated at every byte, a state file still reads or is refused, and
// holds nothing that leads out of the destination.
TEST(StateFile, SurvivesEveryTruncation) {
    StateFile oFull;
    oFull.setDestination("host /site");
    oFull.set("a/b.txt", entry(3, 4, 5, 3));
    oFull.addFolder("a");
    std::string cText = oFull.text();
    for (std::size_t nLength = 0; nLength <= cText.size(); ++nLength) {
        StateFile oState;
        std::vector<std::string> aNotes;
        oState.parse(cText.substr(0, nLength), aNotes);
        EXPECT_LE(aNotes.size(), 1u);
        for (const auto& [cPath, oEntry] : oState.files()) {
            EXPECT_TRUE(StateFile::isInside(cPath)) << cPath;
        }
        for (const std::string& cPath : oState.folders()) {
            EXPECT_TRUE(StateFile::isInside(cPath)) << cPath;
        }
    }
}

}  // namespace
}  // namespace ftpdeploy
