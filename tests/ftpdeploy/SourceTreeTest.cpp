// The source tree with its skip rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <utility>

#include "Scratch.h"
#include "local/SourceTree.h"

namespace ftpdeploy {
namespace {

TEST(SourceTree, ListsFoldersBeforeTheirContentAndLeavesTheSkipFolderOut) {
    Scratch oSource;
    oSource.write("index.html", "hello");
    oSource.write("css/site.css", "body{}");
    oSource.write("css/img/logo.png", "png");
    oSource.write("dir ä b/f ü.txt", "x");
    oSource.write("App_Data/db.sqlite", "secret");
    oSource.write("sub/App_Data/kept.txt", "kept");
    oSource.folder("empty");
    SkipRule oSkip;
    ASSERT_TRUE(oSkip.parse("app_data"));

    SourceTree oTree;
    std::string cError;
    ASSERT_TRUE(oTree.scan(oSource.path(), oSkip, cError)) << cError;
    EXPECT_EQ(oTree.folders(), (std::vector<std::string>{"css", "css/img", "dir ä b", "empty", "sub",
                                                          "sub/App_Data"}));
    EXPECT_EQ(pathsOf(oTree.files()),
              (std::vector<std::string>{"css/img/logo.png", "css/site.css", "dir ä b/f ü.txt",
                                        "index.html", "sub/App_Data/kept.txt"}));
    EXPECT_EQ(oTree.skipped(), (std::vector<std::string>{"App_Data"}));
    EXPECT_TRUE(oTree.problems().empty());
}

TEST(SourceTree, RefusesTheToolsOwnNamesAtAnyDepthAndKeepsTheRest) {
    Scratch oSource;
    const std::vector<std::pair<std::string, std::string>> aReserved = {
        {".ftpdeploy-tmp-abcdefgh-1", "in the form of ftpdeploy's own temporary names"},
        {"css/.ftpdeploy-old-abcdefgh-2", "in the form of ftpdeploy's own temporary names"},
        {"css/.ftpdeploy-tmp-x", "in the form of ftpdeploy's own temporary names"},
        {"a/b/.ftpdeploy-state", "the name of ftpdeploy's own state file"},
        {".ftpdeploy-state", "the name of ftpdeploy's own state file"},
        {"a/.ftpdeploy-lock/owner", "the name of ftpdeploy's own lock on the destination"},
        {".ftpdeploy-lock-stale-abcdefgh", "the name of ftpdeploy's own lock on the destination"},
    };
    for (const auto& [cPath, cWhy] : aReserved) {
        oSource.write(cPath, "x");
    }
    oSource.folder("a/.ftpdeploy-old-abcdefgh-3");
    oSource.write("css/site.css", "body{}");
    oSource.write("x.ftpdeploy-tmp-abcdefgh-1", "a name that only ends like one");
    SourceTree oTree;
    std::string cError;
    ASSERT_TRUE(oTree.scan(oSource.path(), SkipRule(), cError)) << cError;
    EXPECT_EQ(pathsOf(oTree.files()),
              (std::vector<std::string>{"css/site.css", "x.ftpdeploy-tmp-abcdefgh-1"}));
    EXPECT_EQ(oTree.folders(), (std::vector<std::string>{"a", "a/b", "css"}));
    std::set<std::string> aProblems(oTree.problems().begin(), oTree.problems().end());
    EXPECT_EQ(aProblems.size(), aReserved.size() + 1);
    for (const auto& [cPath, cWhy] : aReserved) {
        std::string cShown = cPath.find("/owner") != std::string::npos
                                 ? cPath.substr(0, cPath.size() - 6)
                                 : cPath;
        bool bFound = std::any_of(aProblems.begin(), aProblems.end(), [&](const std::string& cText) {
            return cText.rfind(cShown + " is " + cWhy, 0) == 0;
        });
        EXPECT_TRUE(bFound) << cShown;
    }
}

TEST(SourceTree, KnowsSizeAndTimeOfEachFile) {
    Scratch oSource;
    oSource.write("a.bin", std::string(3000, 'a'));
    auto oWhen = fs::file_time_type::clock::now() - std::chrono::hours(50);
    fs::last_write_time(oSource.path() / "a.bin", oWhen);
    SourceTree oTree;
    std::string cError;
    ASSERT_TRUE(oTree.scan(oSource.path(), SkipRule(), cError));
    ASSERT_EQ(oTree.files().size(), 1u);
    const SourceFile& oFile = oTree.files().front();
    EXPECT_EQ(oFile._Size, 3000u);
    auto nExpected = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(oWhen))
                         .time_since_epoch()
                         .count();
    EXPECT_EQ(oFile._Time, nExpected);
    EXPECT_EQ(oTree.local(oFile), oSource.path() / "a.bin");
}

TEST(SourceTree, RefusesASourceThatIsNoFolder) {
    Scratch oSource;
    oSource.write("file", "x");
    for (const fs::path& oRoot : {oSource.path() / "missing", oSource.path() / "file"}) {
        SourceTree oTree;
        std::string cError;
        EXPECT_FALSE(oTree.scan(oRoot, SkipRule(), cError));
        EXPECT_NE(cError.find(oRoot.string()), std::string::npos) << cError;
    }
}

}  // namespace
}  // namespace ftpdeploy
