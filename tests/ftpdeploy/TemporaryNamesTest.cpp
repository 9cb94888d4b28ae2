// The names a run leaves on the server for a moment.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/RemotePath.h"
#include "names/TemporaryNames.h"

namespace ftpdeploy {
namespace {

// One counter serves both kinds of name: the upload takes 1, the aside 2, the next upload 3.
// markOf takes no number.
TEST(TemporaryNames, ShortNamesOfTheRunThatKeepNothingOfTheFinalName) {
    TemporaryNames oNames("k3y9run1");
    EXPECT_EQ(oNames.upload("/www/css"), "/www/css/.ftpdeploy-tmp-k3y9run1-1");
    // SHA-256 of "site.css", as sha256sum gives it.
    EXPECT_EQ(TemporaryNames::markOf("site.css"), "e38754ba4f9c");
    // The mark is that of the leaf "site.css" alone, not of the whole path.
    EXPECT_EQ(oNames.aside("/www/css/site.css"), "/www/css/.ftpdeploy-old-k3y9run1-2-e38754ba4f9c");
    // The root already ends in a slash, so none is added.
    EXPECT_EQ(oNames.upload("/"), "/.ftpdeploy-tmp-k3y9run1-3");
    // Whatever the final name, the temporary ends in its counter: never in
    // the final name's extension, never longer for a longer final name.
    for (int nName = 0; nName < 1000; ++nName) {
        // The counter stands at 3 here and grows by two a round, so the last names end in 2002 and
        // 2003. An upload leaf then has 15 + 8 + 1 + 4 = 28 characters, within the 40.
        std::string cLeaf = RemotePath::leaf(oNames.upload("/www"));
        EXPECT_LE(cLeaf.size(), 40u);
        EXPECT_TRUE(cLeaf.back() >= '0' && cLeaf.back() <= '9') << cLeaf;
        // The search starts at 1 to pass over the leading dot; a second dot would give the name an
        // extension.
        EXPECT_EQ(cLeaf.find('.', 1), std::string::npos) << cLeaf;
        // The final leaf has 254 characters, but its mark has a fixed 12, so the aside name grows
        // to 41 at most here.
        cLeaf = RemotePath::leaf(oNames.aside("/www/" + std::string(250, 'n') + ".php"));
        EXPECT_LE(cLeaf.size(), 45u);
        EXPECT_EQ(cLeaf.find('.', 1), std::string::npos) << cLeaf;
    }
}

TEST(TemporaryNames, NoTwoThreadsGetTheSameName) {
    TemporaryNames oNames("abcdefgh");
    // Sized before the threads start, so the references they hold stay valid. Each thread fills
    // its own list; only oNames is shared.
    std::vector<std::vector<std::string>> aMade(4);
    std::vector<std::thread> aThreads;
    for (std::vector<std::string>& aList : aMade) {
        aThreads.emplace_back([&oNames, &aList] {
            for (int nName = 0; nName < 2000; ++nName) {
                aList.push_back(oNames.upload("/"));
            }
        });
    }
    // The lists may be read only after the joins, and a std::thread destroyed while still joinable
    // ends the program.
    for (std::thread& oThread : aThreads) {
        oThread.join();
    }
    // A set drops duplicates, so 4 times 2000 names leave 8000 only if no two are equal.
    std::set<std::string> aAll;
    for (const std::vector<std::string>& aList : aMade) {
        aAll.insert(aList.begin(), aList.end());
    }
    EXPECT_EQ(aAll.size(), 8000u);
}

TEST(TemporaryNames, TellsTheNamesOfEveryRunFromLookAlikes) {
    using Kind = TemporaryNames::Kind;
    // Accepted are a run id of eight lower-case letters or digits and a counter that is not 0; an
    // aside name may add a mark of exactly 12 lower-case hex digits, an upload name may not.
    const std::vector<std::tuple<std::string, Kind, std::string>> aCases{
        {".ftpdeploy-tmp-zz99zz99-3", Kind::Upload, "zz99zz99"},
        {".ftpdeploy-old-abcdefgh-12", Kind::Aside, "abcdefgh"},
        {".ftpdeploy-old-abcdefgh-12-0123456789ab", Kind::Aside, "abcdefgh"},
        {".ftpdeploy-old-abcdefgh-12-0123456789a", Kind::None, ""},
        {".ftpdeploy-old-abcdefgh-12-0123456789AB", Kind::None, ""},
        {".ftpdeploy-tmp-abcdefgh-12-0123456789ab", Kind::None, ""},
        {".ftpdeploy-tmp-short-1", Kind::None, ""},
        {".ftpdeploy-tmp-ABCDEFGH-1", Kind::None, ""},
        {"x.ftpdeploy-tmp-abcdefgh-1", Kind::None, ""},
        {".index.html.ftpdeploy-tmp", Kind::None, ""},
        {".ftpdeploy-tmp-abcdefgh-1.bak", Kind::None, ""},
        {".ftpdeploy-tmp-abcdefgh-0", Kind::None, ""},
        {".ftpdeploy-tmp-abcdefgh-", Kind::None, ""},
        {".ftpdeploy-tmp-abcdefgh1", Kind::None, ""},
        {".ftpdeploy-state", Kind::None, ""},
        {".ftpdeploy-lock", Kind::None, ""},
    };
    TemporaryNames oOwn("abcdefgh");
    for (const auto& [cName, nKind, cRunId] : aCases) {
        std::string cFound;
        std::string cMark;
        EXPECT_EQ(TemporaryNames::kindOf(cName, &cFound, &cMark), nKind) << cName;
        EXPECT_EQ(cFound, cRunId) << cName;
        // Tells the aside name with a mark (39 characters) from the one without (26).
        EXPECT_EQ(cMark, nKind == Kind::Aside && cName.size() > 30 ? "0123456789ab" : "") << cName;
        // A name of this very run is no leftover.
        EXPECT_EQ(oOwn.isLeftover(cName), nKind != Kind::None && cRunId != "abcdefgh") << cName;
    }
}

}  // namespace
}  // namespace ftpdeploy
