// A whole run over a site in memory that can refuse or break any call: the
// calls it makes and leaves out, what the server holds afterwards, the state
// file it leaves, its lines and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CapturedStream.h"
#include "FakeSite.h"
#include "Scratch.h"
#include "SharedSite.h"
#include "WaitUntil.h"
#include "run/Publication.h"
#include "run/UploadTimes.h"

namespace ftpdeploy {
namespace {

// The fake site's paths are relative to this folder: "css" there is /site/css, and the empty
// string is the folder itself.
const std::string cBase = "/site";
// Recorded in the state file as its destination; a state file that names another one is not
// trusted to say what may be removed.
const std::string cWhere = "ftp.test /site";
const std::string cState = ".ftpdeploy-state";
// Calls as the fake site logs them, a verb and a path. "mkdir!" is a verb apart from "mkdir",
// which lets the tests tell the lock's folder from the source's.
const std::vector<std::string> aLockTaken = {"mkdir! .ftpdeploy-lock",
                                             "write .ftpdeploy-lock/owner"};
// The owner file goes first, so that the folder is empty when its own removal comes.
const std::vector<std::string> aLockReleased = {"remove .ftpdeploy-lock/owner",
                                                "rmdir .ftpdeploy-lock"};
// The source's files' time.
constexpr std::int64_t nTime = 1600000000;

// Matches a whole line only: the line feed put in front lets the first line match as well, and the
// one behind keeps "removed old.html" from matching a longer line.
bool hasLine(const std::string& cText, const std::string& cLine) {
    return ("\n" + cText).find("\n" + cLine + "\n") != std::string::npos;
}

// Counts the lines that begin with the text, for messages whose tail varies or which must appear
// an exact number of times.
std::size_t linesStarting(const std::string& cText, const std::string& cStart) {
    std::size_t nCount = 0;
    for (std::size_t nAt = 0; nAt < cText.size();) {
        std::size_t nEnd = cText.find('\n', nAt);
        nCount += cText.compare(nAt, cStart.size(), cStart) == 0 ? 1 : 0;
        // A last line without a line feed ends the loop; otherwise the search goes on behind the
        // line feed.
        nAt = nEnd == std::string::npos ? cText.size() : nEnd + 1;
    }
    return nCount;
}

// Strings the parts together in the order given, so that an expected call list can be written as
// lock, work and release.
std::vector<std::string> joined(std::vector<std::vector<std::string>> aParts) {
    std::vector<std::string> aAll;
    for (const std::vector<std::string>& aPart : aParts) {
        aAll.insert(aAll.end(), aPart.begin(), aPart.end());
    }
    return aAll;
}

// Public: the cases' own changes reach it through a reference.
class PublicationTest : public ::testing::Test {
public:
    struct Result {
        // No run has set it yet: -1 differs from the statuses the tests expect, which are 0, 3 and
        // 6.
        int _Status = -1;
        std::string _Out;
        std::string _Err;
    };

    void SetUp() override {
        // With one connection the calls come in a fixed order, which lets tests compare whole call
        // lists. Tests about several connections raise it.
        _Options._Parallel = 1;
        _Options._LockWaitSeconds = 1;
        // One file in the destination, one in a folder and one in a folder within that, of 5, 6
        // and 7 bytes; later counts and sizes build on these.
        source("index.html", "hello");
        source("css/site.css", "body{}");
        source("css/img/logo.png", "PNG....");
    }

    // The time is set by hand because writing would stamp the current one, and a file written
    // again with the same content would then look changed.
    void source(const std::string& cPath, const std::string& cContent, std::int64_t nWhen = nTime) {
        _Source.write(cPath, cContent);
        // The file clock may count from another epoch than Unix time, so the seconds are converted
        // and not merely cast.
        fs::last_write_time(_Source.path() / pathOf(cPath),
                            std::chrono::file_clock::from_sys(
                                std::chrono::sys_seconds(std::chrono::seconds(nWhen))));
    }
    // Takes files and whole folders alike, and a path that isn't there is no error, so a loop may
    // call it before the file was ever made.
    void leave(const std::string& cPath) { fs::remove_all(_Source.path() / pathOf(cPath)); }

    // One run, from a fresh scan of the source; the calls are those of this run.
    Result publish() {
        // The scan uses the skip rule as it stands now, so a test can publish a folder first and
        // skip it in the next run.
        SourceTree oTree;
        std::string cError;
        EXPECT_TRUE(oTree.scan(_Source.path(), _Options._Skip, cError)) << cError;
        // Only the log is emptied; the server's files and folders carry over, which is what makes
        // the next call a rerun.
        _Site._Calls.clear();
        CapturedStream oOut;
        CapturedStream oErr;
        Result oResult;
        {
            // The inner scope ends the publication, the pool and the console before the captured
            // text is read below.
            Console oConsole(oOut.get(), oErr.get());
            // Each connection is a new wrapper around the one fake site and its mutex.
            // _Connections is null unless a test set it, so most runs are not followed.
            auto fnMake = [&] { return std::make_unique<SharedSite>(_Site, _Guard, _Connections.get()); };
            // The first connection is made here and handed over; the pool gets the maker for the
            // further ones.
            SitePool oPool(fnMake(), _Options._Parallel, fnMake, oConsole);
            Reporter oReporter(oConsole, "ftp.test", cWhere, _Options._WhatIf);
            // A fixed tag, unlike the 0123abcd, dd00dd00 and zz99zz99 that tests use for the
            // leftovers of earlier runs.
            TemporaryNames oNames("ab12cd34");
            Publication oRun(_Options, oConsole, oReporter, oTree, oPool, oNames, cBase, cWhere);
            oRun.run();
            oRun.report();
            // Comes last because the exit status follows from the counts the run has gathered.
            oResult._Status = oReporter.finish(oRun.counts(), 0.0, 0);
        }
        oResult._Out = oOut.text();
        oResult._Err = oErr.text();
        return oResult;
    }

    // The state file on the server, read back.
    StateFile state() const {
        StateFile oState;
        auto oFile = _Site._Files.find(cState);
        std::vector<std::string> aNotes;
        // This check reports a missing state file but doesn't stop, so the end iterator is tested
        // again before it is used; the caller then gets an empty state.
        EXPECT_NE(oFile, _Site._Files.end());
        if (oFile != _Site._Files.end()) {
            EXPECT_TRUE(oState.parse(oFile->second._Content, aNotes));
        }
        // What a run wrote must read back without a single note, so each test that calls this also
        // checks the format.
        EXPECT_TRUE(aNotes.empty());
        return oState;
    }
    std::set<std::string> stateFiles() const {
        std::set<std::string> aPaths;
        // Kept in a variable because the loop walks a member of it; a temporary would be gone
        // before the first round.
        StateFile oState = state();
        for (const auto& [cPath, oEntry] : oState.files()) {
            aPaths.emplace(cPath);
        }
        return aPaths;
    }

    // The paths of this run's calls of one verb ("put", "remove", ...),
    // the lock's own calls left out.
    std::set<std::string> called(const std::string& cVerb) const {
        // A set, so repeated calls count once and order is lost; tests that care about either look
        // at _Calls itself.
        std::set<std::string> aPaths;
        for (const std::string& cCall : _Site._Calls) {
            // The blank after the verb keeps "mkdir" from matching "mkdir!".
            if (cCall.rfind(cVerb + " ", 0) == 0 &&
                cCall.find(".ftpdeploy-lock") == std::string::npos) {
                aPaths.insert(cCall.substr(cVerb.size() + 1));
            }
        }
        return aPaths;
    }
    // The state file is among them, and so would be an owner file that the lock left behind.
    std::set<std::string> serverFiles() const {
        std::set<std::string> aPaths;
        for (const auto& [cPath, oFile] : _Site._Files) {
            aPaths.insert(cPath);
        }
        return aPaths;
    }

    // A fresh server that got the source and old.html; then old.html leaves the source.
    void publishWithOldPage() {
        // Starts over with an empty server, so a test can call this once for each case. An ASSERT
        // in here ends only this helper and not the test that called it.
        _Site = FakeSite();
        source("old.html", "old");
        ASSERT_EQ(publish()._Status, 0);
        leave("old.html");
    }

    // Published: index.html, old.html, changed.txt, gone/page.html and
    // App_Data/data.txt. Then all but index.html leave the source, App_Data
    // becomes the skip folder and changed.txt changes on the server.
    void publishThenLeave() {
        // An earlier round left App_Data in the skip rule; without this reset its file would not
        // be published and the check below would fail.
        _Options._Skip = SkipRule();
        // Some tests change index.html after this helper, so its first content is put back for
        // their next round.
        source("index.html", "hello");
        source("old.html", "old");
        source("changed.txt", "12345");
        source("gone/page.html", "page");
        source("App_Data/data.txt", "data");
        leave("css");
        ASSERT_EQ(publish()._Status, 0);
        ASSERT_EQ(stateFiles(),
                  (std::set<std::string>{"App_Data/data.txt", "changed.txt", "gone/page.html",
                                         "index.html", "old.html"}));
        for (const char* cPath : {"old.html", "changed.txt", "gone"}) {
            leave(cPath);
        }
        ASSERT_TRUE(_Options._Skip.parse("App_Data"));
        // Published with 5 bytes, now 99 with the same time: the size alone shows that somebody
        // changed it, so the tool must not remove it.
        _Site.file("changed.txt", 99, nTime);
    }

    // The local folder that is published; it lasts for the whole test, so a case has to put back
    // what an earlier one changed.
    Scratch _Source;
    Options _Options;
    // The server, which outlives the single runs. Tests assign a new one to start from an empty
    // destination.
    FakeSite _Site;
    // Handed to each connection together with the site, since several threads work on that one
    // object.
    std::mutex _Guard;
    // Set: the pool's connections are followed (see Connections).
    std::unique_ptr<Connections> _Connections;
};

TEST_F(PublicationTest, FirstPublishMakesTheFoldersSendsEveryFileAndRecordsIt) {
    // In sorted order, as the part of the log that is compared with it gets sorted too.
    const std::vector<std::string> aSends = {"put css/img/logo.png", "put css/site.css",
                                             "put index.html"};
    // The state file follows the last send and precedes the release, so it is written under the
    // lock and can record what was sent.
    const std::vector<std::string> aEnd = joined({{"put " + cState}, aLockReleased});
    struct Case {
        const char* _Name;
        bool _Missing;  // the destination itself is not there yet
        int _Parallel;
        std::vector<std::string> _Before;
        // Of _Before, the calls after the lock's folder that run at once, in any
        // order: its owner file on the first connection, the listing on another.
        std::size_t _AtOnce = 0;
    };
    // In the first case making the lock's folder fails, the destination is made, and the lock is
    // tried once more. A folder just made is empty, so that case expects no listing at all.
    const std::vector<Case> aCases = {
        // The lock finds nowhere to go: the destination is made at once, and the lock taken then.
        {"missing destination", true, 1,
         joined({{"mkdir! .ftpdeploy-lock", "mkdir! ."},
                 aLockTaken,
                 {"mkdir css", "mkdir css/img"}})},
        // The listing shows the lock, so dot names: no state file to read.
        {"empty destination", false, 1,
         joined({aLockTaken, {"list .", "mkdir css", "mkdir css/img"}})},
        {"empty destination, two connections", false, 2,
         joined({aLockTaken, {"list .", "mkdir css", "mkdir css/img"}}), 2},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        _Site = FakeSite();
        if (oCase._Missing) {
            // The destination is the entry "" in this set, so clearing the set makes it missing.
            _Site._Folders.clear();
        }
        _Options._Parallel = oCase._Parallel;
        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 0);
        EXPECT_EQ(oRun._Err, "");
        EXPECT_EQ(hasLine(oRun._Out, "created folder /site"), oCase._Missing) << oRun._Out;
        EXPECT_TRUE(hasLine(oRun._Out, "created folder css/")) << oRun._Out;
        EXPECT_TRUE(hasLine(oRun._Out, "created folder css/img/")) << oRun._Out;

        // The sends come in any order over two connections; the rest in its order.
        std::vector<std::string> aCalls = _Site._Calls;
        // Stops here on a wrong count, since the positions computed next would lie outside the
        // list.
        ASSERT_EQ(aCalls.size(), oCase._Before.size() + aSends.size() + aEnd.size());
        auto oSendsAt = aCalls.begin() + static_cast<std::ptrdiff_t>(oCase._Before.size());
        auto oEndAt = oSendsAt + static_cast<std::ptrdiff_t>(aSends.size());
        // Only the middle part is sorted, so that an upload before its folder or after the state
        // file still shows up as a difference.
        std::sort(oSendsAt, oEndAt);
        std::vector<std::string> aExpected = joined({oCase._Before, aSends, aEnd});
        // Leaves position 0, the making of the lock's folder, where it is. With _AtOnce 2 the
        // owner file and the first listing are put in a fixed order; with 0 the range is empty.
        std::sort(aCalls.begin() + 1, aCalls.begin() + 1 + static_cast<std::ptrdiff_t>(oCase._AtOnce));
        std::sort(aExpected.begin() + 1, aExpected.begin() + 1 + static_cast<std::ptrdiff_t>(oCase._AtOnce));
        EXPECT_EQ(aCalls, aExpected);

        // The lock's folder must not be among them.
        EXPECT_EQ(_Site._Folders, (std::set<std::string>{"", "css", "css/img"}));
        EXPECT_EQ(serverFiles(), (std::set<std::string>{cState, "css/img/logo.png", "css/site.css",
                                                        "index.html"}));
        EXPECT_EQ(_Site._Files["index.html"]._Content, "hello");
        StateFile oState = state();
        EXPECT_EQ(oState.destination(), cWhere);
        EXPECT_EQ(oState.folders(), (std::set<std::string>{"css", "css/img"}));
        ASSERT_EQ(oState.size(), 3u);
        const StateEntry* oEntry = oState.find("css/site.css");
        ASSERT_NE(oEntry, nullptr);
        // "body{}" has 6 bytes. Both times below equal the source's, because this server takes
        // over the time it is given.
        EXPECT_EQ(oEntry->_Size, 6u);
        EXPECT_EQ(oEntry->_LocalTime, nTime);
        EXPECT_EQ(oEntry->_ServerTime, nTime);
    }
}

TEST_F(PublicationTest, AnUnchangedRerunListsEachFolderOnceAndSendsNothing) {
    for (bool bSetsTimes : {true, false}) {
        SCOPED_TRACE(bSetsTimes ? "server keeps the times" : "server sets its own times");
        _Site = FakeSite();
        _Site._SetsTimes = bSetsTimes;
        ASSERT_EQ(publish()._Status, 0);
        // Kept to show that the rerun leaves the state file byte for byte as it was.
        std::string cState1 = _Site._Files[cState]._Content;

        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 0);
        // The whole log of a run with nothing to do: lock, one listing for each folder, the state
        // file, release. A further question about a single file would break the equality.
        EXPECT_EQ(_Site._Calls, joined({aLockTaken,
                                        {"list .", "list css", "list css/img", "read " + cState},
                                        aLockReleased}));
        EXPECT_EQ(_Site._Files[cState]._Content, cState1);
        EXPECT_NE(oRun._Out.find(", 3 unchanged, 0 failed"), std::string::npos) << oRun._Out;

        // Without the state file only a server that keeps the times knows them unchanged.
        _Site._Files.erase(cState);
        oRun = publish();
        EXPECT_EQ(oRun._Status, 0);
        // With the times kept, the listing alone matches size and time, and only the lost state
        // file is written. With its own times the server can't show that the content is the same,
        // so all three files go again.
        EXPECT_EQ(called("put"), bSetsTimes
                                     ? std::set<std::string>{cState}
                                     : (std::set<std::string>{cState, "css/img/logo.png",
                                                              "css/site.css", "index.html"}));
    }
}

TEST_F(PublicationTest, AnUnchangedRerunOverSeveralConnectionsReadsTheStateFileOnceBesideTheListings) {
    // The tests with several connections check the work of each one, not an overall order.
    _Options._Parallel = 4;
    // These 24 files and the 3 of the fixture make the 27 unchanged ones expected below.
    for (int nFolder = 0; nFolder < 24; ++nFolder) {
        source("d" + std::to_string(nFolder) + "/page.html", "page");
    }
    ASSERT_EQ(publish()._Status, 0);
    // Set after the first publish, so only the rerun's connections are followed.
    _Connections = std::make_unique<Connections>();
    // A listing of a folder d... waits (a bounded while, outside the server's
    // lock) until the state file has been read: beside the listings, it is
    // read before most of them.
    std::atomic<bool> bRead{false};
    _Site._OnCall = [&](const std::string& cCall) {
        if (cCall == "read " + cState) {
            bRead = true;
        }
    };
    _Connections->_Before = [&](int, const std::string& cCall) {
        // At most 100 waits of 10 ms, so a run that reads the state file only after the listings
        // fails the checks and doesn't hang. Calls other than "list d..." go straight on.
        for (int nWait = 0; nWait < 100 && !bRead.load() && cCall.rfind("list d", 0) == 0; ++nWait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    Result oRun = publish();
    // The callback refers to variables of this test and the site outlives them, so it is taken
    // away.
    _Site._OnCall = nullptr;
    EXPECT_EQ(oRun._Status, 0) << oRun._Out << oRun._Err;
    EXPECT_NE(oRun._Out.find(", 27 unchanged, 0 failed"), std::string::npos) << oRun._Out;
    // Without a second connection the loop below would have nothing to prove.
    EXPECT_GE(_Connections->_Calls.size(), 2U);
    // The further connections only list and read the state file; every
    // listing read counts, so that no file is asked about one by one and none is sent.
    for (const auto& [nNumber, aCalls] : _Connections->_Calls) {
        for (const std::string& cCall : aCalls) {
            // Connection 1 may do anything; the rest must not touch the lock or change the server.
            EXPECT_TRUE(nNumber == 1 || cCall.rfind("list ", 0) == 0 || cCall == "read " + cState)
                << nNumber << ": " << cCall;
        }
    }
    EXPECT_EQ(called("inspect"), std::set<std::string>());
    EXPECT_EQ(called("put"), std::set<std::string>());
    // The state file once, after the destination's listing (which shows it
    // there), beside the listings of the folders.
    EXPECT_EQ(std::count(_Site._Calls.begin(), _Site._Calls.end(), "read " + cState), 1);
    auto oRead = std::find(_Site._Calls.begin(), _Site._Calls.end(), "read " + cState);
    // The listing has to come first, because it tells whether there is a state file to read.
    EXPECT_LT(std::find(_Site._Calls.begin(), _Site._Calls.end(), "list ."), oRead);
    // At least one folder is listed after the read, which shows the read didn't wait for the last
    // listing.
    EXPECT_GE(std::count_if(oRead, _Site._Calls.end(),
                            [](const std::string& cCall) { return cCall.rfind("list d", 0) == 0; }),
              1)
        << ::testing::PrintToString(_Site._Calls);
}

// The folders' listings after the sends go over the connections still open,
// at once, not one after another on the first.
TEST_F(PublicationTest, TimesAfterTheSendsAreListedOverSeveralConnectionsAtOnce) {
    _Options._Parallel = 3;
    // Six folders of four files are the 24 sends counted below; the fixture's own three don't
    // begin with "put d" and are not counted.
    for (int nFolder = 0; nFolder < 6; ++nFolder) {
        for (int nFile = 0; nFile < 4; ++nFile) {
            source("d" + std::to_string(nFolder) + "/f" + std::to_string(nFile) + ".html", "page");
        }
    }
    // The server stamps its own time and an upload doesn't reveal it, so only a listing after the
    // sends can supply the time to record.
    _Site._SetsTimes = false;
    _Site._PutTellsTime = false;
    _Connections = std::make_unique<Connections>();
    std::mutex oSeen;
    std::set<int> aListing;
    std::atomic<int> nPuts{0};
    std::atomic<bool> bTogether{false};
    _Connections->_Before = [&](int nNumber, const std::string& cCall) {
        if (cCall.rfind("put d", 0) == 0) {
            ++nPuts;
            return;
        }
        // After the last send: a listing waits (bounded) for one on another connection.
        if (cCall.rfind("list d", 0) != 0 || nPuts.load() < 24) {
            return;
        }
        {
            // The lock is given up at the end of this small block. The wait below takes the same
            // mutex in its condition and would block itself if it were still held.
            std::lock_guard<std::mutex> oLock(oSeen);
            aListing.insert(nNumber);
        }
        bool bOther = waitUntil([&] {
            std::lock_guard<std::mutex> oLock(oSeen);
            // Numbers are added and never taken out, so a connection that has already finished its
            // listing still counts for the one that waits.
            return aListing.size() > 1;
        });
        if (bOther) {
            bTogether = true;
        }
    };
    Result oRun = publish();
    EXPECT_EQ(oRun._Status, 0) << oRun._Out << oRun._Err;
    // Had one connection made the listings one after another, each wait would have run out with a
    // single number in the set.
    EXPECT_TRUE(bTogether);
    StateFile oState = state();
    for (int nFolder = 0; nFolder < 6; ++nFolder) {
        // The last file of each folder stands for the folder: its time must be the server's and
        // not the source's.
        std::string cPath = "d" + std::to_string(nFolder) + "/f3.html";
        const StateEntry* oEntry = oState.find(cPath);
        ASSERT_NE(oEntry, nullptr) << cPath;
        EXPECT_EQ(oEntry->_ServerTime, _Site._ServerTime) << cPath;
    }
}

// A file of the folder that cannot be told does not keep the next one, which
// the listing shows exactly, from being recorded.
TEST_F(PublicationTest, AFileTheServerWillNotTellLeavesTheOthersOfItsFolderRecorded) {
    source("d/a.html", "a");
    source("d/b.html", "b");
    _Site._SetsTimes = false;
    _Site._PutTellsTime = false;
    // The listing can't settle a.html, so the tool has to ask about it alone, and the next line
    // makes that question fail.
    _Site._Undecided = {"d/a.html"};
    _Site.fail("inspect d/a.html", Outcome(Failure::Rejected, "server: 550 No"), true);
    Result oRun = publish();
    // A time that can't be learned is no failure of the upload, so the status stays 0.
    EXPECT_EQ(oRun._Status, 0) << oRun._Out << oRun._Err;
    StateFile oState = state();
    const StateEntry* oA = oState.find("d/a.html");
    const StateEntry* oB = oState.find("d/b.html");
    ASSERT_NE(oB, nullptr);
    EXPECT_EQ(oB->_ServerTime, _Site._ServerTime);
    // No entry or an entry without a time are both fine. A recorded time would be a guess, and a
    // later run could take a changed file for unchanged.
    EXPECT_TRUE(oA == nullptr || !oA->_ServerTime);
}

TEST_F(PublicationTest, TimesAnUploadDoesNotTellComeFromOneListingPerFolderAfterTheSends) {
    // Far from the source's time, so a local time recorded by mistake can't pass the check.
    constexpr std::int64_t nServerTime = 1700000123;
    const std::vector<std::string> aListed = {"list .", "list css", "list css/img"};
    struct Case {
        const char* _Name;
        TimePrecision _Precision;
        // The files expected to be asked about one by one because the listing's times are too
        // coarse.
        std::set<std::string> _Inspected;
    };
    const std::vector<Case> aCases = {
        {"exact times", TimePrecision::Seconds, {}},
        // Minutes say too little: the file's own time is asked for.
        {"minutes only", TimePrecision::Minutes, {"css/img/logo.png", "css/site.css", "index.html"}},
    };
    // Each round publishes to an empty server, so the only listings of css and css/img are those
    // after the sends.
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        _Site = FakeSite();
        _Site._SetsTimes = false;
        _Site._PutTellsTime = false;
        _Site._ServerTime = nServerTime;
        _Site._Precision = oCase._Precision;
        ASSERT_EQ(publish()._Status, 0);
        // On one connection the sends go in order and index.html is the last, so everything up to
        // the state file belongs to the phase after them.
        auto oLastPut = std::find(_Site._Calls.begin(), _Site._Calls.end(), "put index.html");
        auto oStatePut = std::find(_Site._Calls.begin(), _Site._Calls.end(), "put " + cState);
        // The vector below is built from this range and needs its start before its end.
        ASSERT_LT(oLastPut, oStatePut);
        std::vector<std::string> aBetween(oLastPut + 1, oStatePut);
        std::vector<std::string> aLists;
        std::copy_if(aBetween.begin(), aBetween.end(), std::back_inserter(aLists),
                     [](const std::string& cCall) { return cCall.rfind("list ", 0) == 0; });
        EXPECT_EQ(aLists, aListed);
        // For exact times this is empty: a listing for each folder replaces a question for each
        // file.
        EXPECT_EQ(called("inspect"), oCase._Inspected);
        StateFile oState = state();
        for (const char* cPath : {"index.html", "css/site.css", "css/img/logo.png"}) {
            const StateEntry* oEntry = oState.find(cPath);
            ASSERT_NE(oEntry, nullptr) << cPath;
            EXPECT_EQ(oEntry->_ServerTime, nServerTime) << cPath;
            // The size on the server is recorded next to the time, as a later change may show in
            // only one of them.
            EXPECT_EQ(oEntry->_ServerSize, _Site._Files[cPath]._Size) << cPath;
        }
        // The check of the rerun's exact calls below holds only for a listing that gives full
        // seconds.
        if (oCase._Precision != TimePrecision::Seconds) {
            continue;
        }
        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 0);
        // The recorded times equal the listed ones, so the rerun neither sends nor asks again.
        EXPECT_EQ(_Site._Calls, joined({aLockTaken, aListed, {"read " + cState}, aLockReleased}));
        EXPECT_NE(oRun._Out.find(", 3 unchanged, 0 failed"), std::string::npos) << oRun._Out;
    }

    // A file another writer changed between its upload and the listing is not taken as sent.
    _Site = FakeSite();
    _Site._SetsTimes = false;
    _Site._PutTellsTime = false;
    // css is listed only after its file was sent, so the size turns from 6 to 99 between the
    // upload and the listing that is to confirm it.
    _Site._OnCall = [this](const std::string& cCall) {
        if (cCall == "list css") {
            _Site._Files["css/site.css"]._Size = 99;
        }
    };
    ASSERT_EQ(publish()._Status, 0);
    _Site._OnCall = nullptr;
    // The entry stays but without a server time, so it can't vouch for the other writer's file;
    // index.html, not touched by anyone, has its time.
    EXPECT_EQ(state().find("css/site.css")->_ServerTime, std::nullopt);
    EXPECT_EQ(state().find("index.html")->_ServerTime, _Site._ServerTime);

    // A refused listing leaves its files' times unknown: the next run sends them again.
    _Site = FakeSite();
    _Site._SetsTimes = false;
    _Site._PutTellsTime = false;
    _Site.fail("list css", Outcome(Failure::Rejected, "550 No listing"));
    ASSERT_EQ(publish()._Status, 0);
    EXPECT_EQ(state().find("css/site.css")->_ServerTime, std::nullopt);
    Result oRun = publish();
    EXPECT_EQ(oRun._Status, 0);
    // Only the file whose time was unknown goes again, and the state file is written because it
    // now has that time.
    EXPECT_EQ(called("put"), (std::set<std::string>{cState, "css/site.css"}));
}

TEST_F(PublicationTest, AFileWhoseFolderReceivesFewIsToldWithItsUploadAndTheFolderIsNotListed) {
    // The destination and both css folders receive one file each, "few" as
    // many as are few, "many" one more.
    std::set<std::string> aFew = {"index.html", "css/site.css", "css/img/logo.png"};
    // The loop runs one past the limit: "many" gets nFew + 1 files and "few" exactly nFew, so both
    // sides of the border are tried.
    for (std::size_t nIndex = 0; nIndex <= UploadTimes::nFew; ++nIndex) {
        std::string cLeaf = "f" + std::to_string(nIndex) + ".txt";
        source("many/" + cLeaf, "many");
        if (nIndex < UploadTimes::nFew) {
            source("few/" + cLeaf, "few");
            aFew.insert("few/" + cLeaf);
        }
    }
    _Site = FakeSite();
    _Site._SetsTimes = false;
    _Site._PutTellsTime = false;
    _Site._ListsOne = true;
    _Site._ServerTime = 1700000123;
    ASSERT_EQ(publish()._Status, 0);
    // The fake site notes which uploads were announced as belonging to a folder with few files;
    // the files of "many" must be missing here.
    EXPECT_EQ(_Site._FewInFolder, aFew);
    auto oFirstPut = std::find_if(_Site._Calls.begin(), _Site._Calls.end(), [](const std::string& cCall) {
        return cCall.rfind("put ", 0) == 0;
    });
    auto oStatePut = std::find(_Site._Calls.begin(), _Site._Calls.end(), "put " + cState);
    ASSERT_LT(oFirstPut, oStatePut);
    std::vector<std::string> aLists;
    // From the first upload to the state file, so the listings made before the sends don't count.
    std::copy_if(oFirstPut, oStatePut, std::back_inserter(aLists),
                 [](const std::string& cCall) { return cCall.rfind("list ", 0) == 0; });
    // Only "many" is worth a listing; the other folders learned their times with the uploads.
    EXPECT_EQ(aLists, std::vector<std::string>{"list many"});
    EXPECT_EQ(called("inspect"), std::set<std::string>());
    StateFile oState = state();
    for (const auto& [cPath, oFile] : _Site._Files) {
        // The tool's own files are on the server but have no entry in the state.
        if (cPath == cState || cPath.rfind(".ftpdeploy-lock", 0) == 0) {
            continue;
        }
        const StateEntry* oEntry = oState.find(cPath);
        ASSERT_NE(oEntry, nullptr) << cPath;
        EXPECT_EQ(oEntry->_ServerTime, 1700000123) << cPath;
        EXPECT_EQ(oEntry->_ServerSize, oFile._Size) << cPath;
    }
    Result oRun = publish();
    EXPECT_EQ(oRun._Status, 0);
    // Both ways of learning a time must record what a later listing shows, or these files would be
    // sent again.
    EXPECT_EQ(called("put"), std::set<std::string>()) << oRun._Out;
}

TEST_F(PublicationTest, OnlyAFileChangedHereOrOnTheServerIsSentAgain) {
    struct Case {
        const char* _Name;
        bool _SetsTimes;
        // Gets the test itself, so that it can change the source as well as the server.
        std::function<void(PublicationTest&)> _Change;
        std::string _Path;
        std::uint64_t _Size;
        std::int64_t _LocalTime;
        // Sent again as recorded: the state file stays as it was.
        bool _Recorded;
    };
    // Same content, 7 seconds later: the size can't show the change, so the time must.
    auto fnTouched = [](PublicationTest& oTest) { oTest.source("index.html", "hello", nTime + 7); };
    // The reverse: one byte more under the same time, which only the size gives away.
    auto fnRewritten = [](PublicationTest& oTest) { oTest.source("index.html", "hello!", nTime); };
    // Nothing changed here; the listed size of 99 no longer fits the 6 bytes recorded at the
    // upload.
    auto fnOnServer = [](PublicationTest& oTest) { oTest._Site._Files["css/site.css"]._Size = 99; };
    const std::vector<Case> aCases = {
        {"touched here, times kept", true, fnTouched, "index.html", 5, nTime + 7, false},
        {"touched here, own times", false, fnTouched, "index.html", 5, nTime + 7, false},
        {"rewritten here, own times", false, fnRewritten, "index.html", 6, nTime, false},
        {"size differs on the server, times kept", true, fnOnServer, "css/site.css", 6, nTime,
         true},
        {"size differs on the server, own times", false, fnOnServer, "css/site.css", 6, nTime,
         true},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        _Site = FakeSite();
        _Site._SetsTimes = oCase._SetsTimes;
        // Undoes the change of the case before, so that each one starts from the same source.
        source("index.html", "hello");
        ASSERT_EQ(publish()._Status, 0);
        std::string cState1 = _Site._Files[cState]._Content;
        oCase._Change(*this);
        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 0);
        // A repair on the server brings back what the state file already says, so its text stays
        // the same and it isn't written.
        EXPECT_EQ(called("put"), oCase._Recorded ? std::set<std::string>{oCase._Path}
                                                 : (std::set<std::string>{oCase._Path, cState}));
        EXPECT_EQ(_Site._Files[cState]._Content == cState1, oCase._Recorded);
        // The listings and the state file settle all these cases without a question about a single
        // file.
        EXPECT_TRUE(called("inspect").empty());
        EXPECT_EQ(_Site._Files[oCase._Path]._Size, oCase._Size);
        StateFile oState = state();
        const StateEntry* oEntry = oState.find(oCase._Path);
        ASSERT_NE(oEntry, nullptr);
        EXPECT_EQ(oEntry->_Size, oCase._Size);
        EXPECT_EQ(oEntry->_LocalTime, oCase._LocalTime);
        // For a server with its own times this is the time of the new upload, read from the
        // server's copy.
        EXPECT_EQ(oEntry->_ServerTime, _Site._Files[oCase._Path]._Time);
    }
}

// The same entries in another text: written again as this tool writes it.
TEST_F(PublicationTest, AnUnchangedRerunRewritesAStateFileOnlyWhereItsTextWouldChange) {
    struct Case {
        const char* _Name;
        std::function<std::string(const std::string&)> _Text;
        bool _Written;
    };
    // Splits at line feeds and drops them. The text must end in one: without it the search gives
    // npos, and npos + 1 is 0, which would start over from the front.
    auto fnLines = [](const std::string& cText) {
        std::vector<std::string> aLines;
        for (std::size_t nAt = 0; nAt < cText.size();) {
            std::size_t nEnd = cText.find('\n', nAt);
            aLines.push_back(cText.substr(nAt, nEnd - nAt));
            nAt = nEnd + 1;
        }
        return aLines;
    };
    // Each change keeps the entries readable, so the files still count as unchanged and only the
    // text differs.
    const std::vector<Case> aCases = {
        {"as written", [](const std::string& cText) { return cText; }, false},
        {"CR LF line ends",
         [&](const std::string& cText) {
             std::string cCrLf;
             for (const std::string& cLine : fnLines(cText)) {
                 cCrLf += cLine + "\r\n";
             }
             return cCrLf;
         },
         true},
        {"its last two lines swapped",
         [&](const std::string& cText) {
             std::vector<std::string> aLines = fnLines(cText);
             std::swap(aLines[aLines.size() - 1], aLines[aLines.size() - 2]);
             std::string cSwapped;
             for (const std::string& cLine : aLines) {
                 cSwapped += cLine + "\n";
             }
             return cSwapped;
         },
         true},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        _Site = FakeSite();
        _Site._SetsTimes = false;
        ASSERT_EQ(publish()._Status, 0);
        std::string cWritten = _Site._Files[cState]._Content;
        // Makes sure that the last two lines exist and that swapping them does change the text.
        ASSERT_GE(linesStarting(cWritten, "file "), 3U);
        _Site._Files[cState]._Content = oCase._Text(cWritten);
        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 0) << oRun._Out << oRun._Err;
        EXPECT_NE(oRun._Out.find(", 3 unchanged, 0 failed"), std::string::npos) << oRun._Out;
        EXPECT_EQ(called("put"), oCase._Written ? std::set<std::string>{cState} : std::set<std::string>());
        // Whatever the text was before, the file ends byte for byte as the first run wrote it, so
        // its order and line ends are fixed.
        EXPECT_EQ(_Site._Files[cState]._Content, cWritten);
    }
}

TEST_F(PublicationTest, RemovesWhatItPublishedThatLeftTheSourceAndNothingElse) {
    // Leaves old.html and gone/page.html free to go, changed.txt altered on the server, and
    // App_Data skipped.
    publishThenLeave();
    Result oRun = publish();
    EXPECT_EQ(oRun._Status, 0);
    EXPECT_EQ(oRun._Err, "");
    EXPECT_TRUE(
        hasLine(oRun._Out, "left changed.txt: changed on the server since it was published"))
        << oRun._Out;
    for (const char* cLine :
         {"removed gone/page.html", "removed old.html", "removed folder gone/"}) {
        EXPECT_TRUE(hasLine(oRun._Out, cLine)) << cLine << "\n" << oRun._Out;
    }
    // Two files and the folder gone/ make three; changed.txt, left in place, isn't counted.
    EXPECT_NE(oRun._Out.find(", 3 removed"), std::string::npos) << oRun._Out;
    EXPECT_EQ(called("remove"), (std::set<std::string>{"gone/page.html", "old.html"}));
    EXPECT_EQ(called("rmdir"), std::set<std::string>{"gone"});
    // The listings decide the rest: only the file of a folder not listed is asked about.
    EXPECT_EQ(called("inspect"), std::set<std::string>{"gone/page.html"});
    // The skipped file stays although the scan no longer sees it: to be skipped isn't the same as
    // to have left the source.
    EXPECT_EQ(serverFiles(),
              (std::set<std::string>{cState, "App_Data/data.txt", "changed.txt", "index.html"}));
    EXPECT_EQ(_Site._Folders, (std::set<std::string>{"", "App_Data"}));
    // changed.txt is no longer the tool's; what is in the skip folder stays its own.
    EXPECT_EQ(stateFiles(), (std::set<std::string>{"App_Data/data.txt", "index.html"}));
    // The entry of gone went together with the folder itself.
    EXPECT_EQ(state().folders(), std::set<std::string>{"App_Data"});
}

TEST_F(PublicationTest, AFolderWithSomethingElseInItStaysAndSoDoesItsEntry) {
    publishThenLeave();
    // A file the tool has no entry for, in a folder the tool made.
    _Site.file("gone/theirs.txt", 1, 1);
    Result oRun = publish();
    EXPECT_EQ(oRun._Status, 0);
    EXPECT_TRUE(hasLine(oRun._Out, "left folder gone/: not empty")) << oRun._Out;
    // Not even tried: what was seen in the folder decides, and the server isn't left to refuse the
    // removal.
    EXPECT_TRUE(called("rmdir").empty());
    EXPECT_EQ(_Site._Files.count("gone/theirs.txt"), 1u);
    // With its entry kept, a later run can still remove the folder once it is empty.
    EXPECT_EQ(state().folders(), (std::set<std::string>{"App_Data", "gone"}));
}

TEST_F(PublicationTest, KeepAndWhatIfRemoveNothing) {
    // The verbs that alter the server; listing, reading and inspecting remain allowed in a -whatif
    // run.
    const std::set<std::string> aChanging = {"put",    "write", "mkdir", "mkdir!",
                                             "remove", "rmdir", "rename"};
    for (bool bWhatIf : {false, true}) {
        SCOPED_TRACE(bWhatIf ? "-whatif" : "-keep");
        _Site = FakeSite();
        publishThenLeave();
        std::string cState1 = _Site._Files[cState]._Content;
        std::set<std::string> aFiles = serverFiles();
        // Gives the run something to send: 11 bytes in place of 5.
        source("index.html", "hello again");
        _Options._Keep = !bWhatIf;
        _Options._WhatIf = bWhatIf;
        Result oRun = publish();
        // Cleared at once, because the next round's helper has to publish for real.
        _Options._Keep = _Options._WhatIf = false;
        EXPECT_EQ(oRun._Status, 0);
        EXPECT_EQ(serverFiles(), aFiles);
        EXPECT_EQ(_Site._Folders, (std::set<std::string>{"", "App_Data", "gone"}));
        EXPECT_TRUE(called("remove").empty());
        EXPECT_TRUE(called("rmdir").empty());
        // -keep still sends and records; it holds back the removals only.
        EXPECT_EQ(called("put"), bWhatIf ? std::set<std::string>()
                                         : (std::set<std::string>{"index.html", cState}));
        EXPECT_EQ(_Site._Files["index.html"]._Content, bWhatIf ? "hello" : "hello again");
        // What left the source stays the tool's, for a later run to remove.
        EXPECT_EQ(stateFiles(),
                  (std::set<std::string>{"App_Data/data.txt", "changed.txt", "gone/page.html",
                                         "index.html", "old.html"}));
        // -whatif leaves the state as it was, while -keep has a new size to record for index.html.
        EXPECT_EQ(_Site._Files[cState]._Content == cState1, bWhatIf);
        EXPECT_EQ(hasLine(oRun._Out, "[1/1] index.html 11 B would be sent"), bWhatIf) << oRun._Out;
        for (const char* cLine : {"would remove gone/page.html", "would remove old.html",
                                  "would remove folder gone/"}) {
            EXPECT_EQ(hasLine(oRun._Out, cLine), bWhatIf) << cLine << "\n" << oRun._Out;
        }
        if (!bWhatIf) {
            continue;
        }
        EXPECT_NE(oRun._Out.find(", 3 would be removed"), std::string::npos) << oRun._Out;
        // Not even the lock.
        for (const std::string& cCall : _Site._Calls) {
            // The verb is the text up to the first blank. "mkdir!" is in the set as well, so
            // taking the lock would fail here.
            EXPECT_EQ(aChanging.count(cCall.substr(0, cCall.find(' '))), 0u) << cCall;
        }
    }
}

TEST_F(PublicationTest, AFailedSendRemovesNothing) {
    struct Case {
        const char* _Name;
        std::function<void(FakeSite&)> _Fault;
        int _Status;
        // Also tells the two cases apart below: true for a refused send, false for a broken
        // connection.
        bool _StateWritten;
    };
    const std::vector<Case> aCases = {
        {"send refused",
         [](FakeSite& oSite) {
             oSite.fail("put index.html", Outcome(Failure::Rejected, "server: 553 Not allowed"));
         },
         6, true},
        {"connection broken for good",
         [](FakeSite& oSite) {
             // Stored in the very site it refers to; that is the fixture's own object, so the
             // reference stays good.
             oSite._OnCall = [&oSite](const std::string& cCall) {
                 if (cCall == "put index.html") {
                     oSite.breakAfter(0);
                 }
             };
         },
         3, false},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        // Both files were changed by the round before and are put back, so that the first publish
        // records 5 and 6 bytes.
        source("index.html", "hello");
        source("css/site.css", "body{}");
        publishWithOldPage();
        // Sent before index.html on the single connection, so this upload succeeds before the
        // fault strikes.
        source("css/site.css", "body{color:red}");
        source("index.html", "hello, world");
        std::string cState1 = _Site._Files[cState]._Content;
        oCase._Fault(_Site);
        Result oRun = publish();
        _Site._OnCall = nullptr;
        EXPECT_EQ(oRun._Status, oCase._Status);
        EXPECT_TRUE(
            hasLine(oRun._Err, "error: cannot send index.html: " +
                                   std::string(oCase._StateWritten ? "server: 553 Not allowed"
                                                                   : "the connection broke")))
            << oRun._Err;
        // A removal could take away a file that the unsent version was meant to replace, so one
        // failed send holds back all removals.
        EXPECT_TRUE(called("remove").empty());
        EXPECT_EQ(_Site._Files.count("old.html"), 1u);
        EXPECT_EQ(_Site._Files["index.html"]._Content, "hello");
        EXPECT_EQ(_Site._Files["css/site.css"]._Content, "body{color:red}");
        EXPECT_EQ(called("put").count(cState), oCase._StateWritten ? 1u : 0u);
        // The lock goes in any case, on a fresh connection after a break.
        std::vector<std::string> aTail(_Site._Calls.end() - 2, _Site._Calls.end());
        EXPECT_EQ(aTail, aLockReleased);
        // The third call from the end: after a break the connection has to be renewed before the
        // lock can be released, and after a mere refusal it doesn't.
        EXPECT_EQ(_Site._Calls.end()[-3] == "renew", !oCase._StateWritten);
        EXPECT_EQ(_Site._Folders.count(".ftpdeploy-lock"), 0u);
        if (!oCase._StateWritten) {
            // A run cut off can't write its state; the old text stays and the next run compares
            // against that.
            EXPECT_EQ(_Site._Files[cState]._Content, cState1);
            continue;
        }
        // What was sent is recorded, what was not keeps its old entry, and so does old.html.
        StateFile oState = state();
        EXPECT_EQ(stateFiles(), (std::set<std::string>{"css/img/logo.png", "css/site.css",
                                                       "index.html", "old.html"}));
        EXPECT_EQ(oState.find("css/site.css")->_Size, 15u);
        // Still the 5 bytes of "hello" and not the 12 that failed, so the next run sees a
        // difference and sends again.
        EXPECT_EQ(oState.find("index.html")->_Size, 5u);
    }
}

TEST_F(PublicationTest, ARefusedRemovalKeepsItsEntryAndTheRestGoes) {
    publishThenLeave();
    _Site.fail("remove old.html", Outcome(Failure::Rejected, "server: 550 Permission denied"));
    Result oRun = publish();
    // The same status as for a refused send: the run is otherwise complete, but not everything was
    // done.
    EXPECT_EQ(oRun._Status, 6);
    EXPECT_TRUE(hasLine(oRun._Err, "error: cannot remove old.html: server: 550 Permission denied"))
        << oRun._Err;
    // Both were tried, so one refused removal doesn't stop the others.
    EXPECT_EQ(called("remove"), (std::set<std::string>{"gone/page.html", "old.html"}));
    EXPECT_EQ(_Site._Files.count("old.html"), 1u);
    EXPECT_EQ(_Site._Files.count("gone/page.html"), 0u);
    // old.html is still on the server and keeps its entry, or no later run would know that it may
    // be removed.
    EXPECT_EQ(stateFiles(), (std::set<std::string>{"App_Data/data.txt", "index.html", "old.html"}));
}

TEST_F(PublicationTest, AStateFileNotOfThisDestinationRemovesNothingWithOneNote) {
    struct Case {
        const char* _Name;
        std::function<void(FakeSite&)> _Spoil;
        // Its entries are this site's, from before destinations were recorded.
        bool _Trusted;
    };
    // Holds the text by value, because the function it returns is used after the parameter is
    // gone.
    auto fnText = [](const std::string& cText) {
        return [cText](FakeSite& oSite) { oSite.text(cState, cText); };
    };
    // 20200913122640 is nTime in UTC, and 3 is the size of "old", so the first-format entry fits
    // the file on the server. The read limit of 40 spoils no content; it makes the file too large
    // to fetch.
    const std::vector<Case> aCases = {
        {"another destination's",
         [](FakeSite& oSite) {
             std::string& cText = oSite._Files[cState]._Content;
             cText.replace(cText.find(cWhere), cWhere.size(), "ftp.other.test /site");
         },
         false},
        {"garbage", fnText("\177ELF\001\002 not a state file\n"), false},
        {"empty", fnText(""), false},
        {"of the first format, naming no destination",
         fnText("ftpdeploy-state 1\n3 20200913122640 20200913122640 old.html\n"), true},
        {"larger than a read takes", [](FakeSite& oSite) { oSite._ReadLimit = 40; }, false},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        publishWithOldPage();
        oCase._Spoil(_Site);
        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 0);
        // One note for the whole file, however many of its lines are no good.
        EXPECT_EQ(linesStarting(oRun._Out, "note: "), 1u) << oRun._Out;
        EXPECT_TRUE(called("remove").empty());
        EXPECT_EQ(_Site._Files.count("old.html"), 1u);
        // The new one is this destination's, and owns only what it knows to be.
        EXPECT_EQ(state().destination(), cWhere);
        // Even the trusted entry causes no removal in this run; it is only carried over for a
        // later one.
        EXPECT_EQ(stateFiles().count("old.html"), oCase._Trusted ? 1u : 0u);
    }
}

TEST_F(PublicationTest, AStateFileEntryThatLeadsOutOfTheDestinationIsNeverActedOn) {
    source("index.html", "hello");
    StateFile oState;
    oState.setDestination(cWhere);
    // Parent steps, absolute paths, a dot segment, an empty segment, control characters and a
    // backslash. The length 12 is given because the NUL inside would otherwise end the text.
    const std::vector<std::string> aBad = {"../outside.txt",
                                           "/etc/passwd",
                                           "a/../../x.txt",
                                           "./here.txt",
                                           "a//b.txt",
                                           "line\nbreak.txt",
                                           std::string("nul\0byte.txt", 12),
                                           "back\\slash.txt"};
    for (const std::string& cPath : aBad) {
        // The entry matches the file on the server and the source doesn't have it, so nothing but
        // the path itself stands in the way of a removal.
        oState.set(cPath, StateEntry{1, nTime, nTime, 1});
        _Site.file(cPath, 1, nTime);
    }
    // Folders are recorded apart from files and need the same check.
    for (const char* cFolder : {"..", "/var/www", "a/.."}) {
        oState.addFolder(cFolder);
        _Site._Folders.insert(cFolder);
    }
    // A good entry among the bad ones, to show that these don't spoil the rest of the file.
    oState.set("index.html", StateEntry{5, nTime, nTime, 5});
    _Site.text(cState, oState.text());
    Result oRun = publish();
    EXPECT_EQ(oRun._Status, 0);
    EXPECT_EQ(
        linesStarting(oRun._Out, "note: an entry of the state file is unreadable, left out: "),
        aBad.size() + 3)
        << oRun._Out;
    // Looks at the whole log, so listing or asking about such a path fails as surely as removing
    // it.
    for (const std::string& cCall : _Site._Calls) {
        EXPECT_EQ(cCall.find(".."), std::string::npos) << cCall;
        EXPECT_EQ(cCall.find(" /"), std::string::npos) << cCall;
        // The length 3 makes the NUL part of the searched set.
        EXPECT_EQ(cCall.find_first_of(std::string("\n\\\0", 3)), std::string::npos) << cCall;
        EXPECT_EQ(cCall.find("/./"), std::string::npos) << cCall;
    }
    for (const std::string& cPath : aBad) {
        EXPECT_EQ(_Site._Files.count(cPath), 1u) << cPath;
    }
    // The bad entries are gone from the new state file, so the notes won't come back with each
    // run.
    EXPECT_EQ(stateFiles(),
              (std::set<std::string>{"css/img/logo.png", "css/site.css", "index.html"}));
}

TEST_F(PublicationTest, AFileTheListingCannotDecideIsAskedAboutAlone) {
    struct Case {
        const char* _Name;
        std::function<void(PublicationTest&)> _Listing;
        // The one file that must be asked about; the others have to be settled by the listing.
        std::string _Asked;
        bool _Sent;
    };
    // In a listing with an unreadable line a missing name doesn't prove a missing file, so the
    // tool asks, learns that it is gone and sends it. With minutes only, a time an hour off can't
    // be a matter of rounding, but the tool still asks before it sends.
    const std::vector<Case> aCases = {
        {"undecided line", [](PublicationTest& oTest) { oTest._Site._Undecided = {"index.html"}; },
         "index.html", false},
        {"not in a listing with an unreadable line",
         [](PublicationTest& oTest) {
             oTest._Site._Incomplete = {"css"};
             oTest._Site._Files.erase("css/site.css");
         },
         "css/site.css", true},
        {"minutes only, and another time",
         [](PublicationTest& oTest) {
             oTest._Site._Precision = TimePrecision::Minutes;
             oTest._Site._Files["index.html"]._Time += 3600;
         },
         "index.html", true},
        {"minutes only, a file this tool did not send",
         [](PublicationTest& oTest) {
             oTest._Site._Precision = TimePrecision::Minutes;
             oTest.source("new.txt", "new");
             oTest._Site.file("new.txt", 3, nTime);
         },
         "new.txt", false},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        _Site = FakeSite();
        // The last case adds this file to the source; no other case may see it.
        leave("new.txt");
        ASSERT_EQ(publish()._Status, 0);
        oCase._Listing(*this);
        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 0);
        EXPECT_EQ(called("inspect"), std::set<std::string>{oCase._Asked});
        // Sent again as it was recorded: the state file stays as it was.
        EXPECT_EQ(called("put"),
                  oCase._Sent ? std::set<std::string>{oCase._Asked} : std::set<std::string>());
    }
}

TEST_F(PublicationTest, AFolderTheListingCannotDecideDecidesItsFilesByWhatItsMakingShowed) {
    struct Case {
        const char* _Name;
        std::function<void(PublicationTest&)> _Listing;
        std::set<std::string> _Sent;
    };
    const std::vector<Case> aCases = {
        // Found there after all, then listed: its files are unchanged.
        {"listed undecided", [](PublicationTest& oTest) { oTest._Site._Undecided = {"css"}; }, {}},
        // Made: nothing in it yet.
        {"missing from an incomplete listing",
         [](PublicationTest& oTest) {
             // The empty name is the destination, so its own listing is the incomplete one.
             oTest._Site._Incomplete = {""};
             // The folder and all it held leave the server, so the listing's silence about css is
             // the truth here, though the tool can't know it yet.
             oTest._Site._Files.erase("css/site.css");
             oTest._Site._Files.erase("css/img/logo.png");
             oTest._Site._Folders.erase("css/img");
             oTest._Site._Folders.erase("css");
         },
         {"css/img/logo.png", "css/site.css"}},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        _Site = FakeSite();
        ASSERT_EQ(publish()._Status, 0);
        oCase._Listing(*this);
        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 0) << oRun._Out << oRun._Err;
        // css/img lies within css and is expected in both cases, so the doubt about a folder
        // reaches the folders inside it.
        EXPECT_EQ(called("mkdir"), (std::set<std::string>{"css", "css/img"}));
        // Nothing asked about alone: the folders' own listings decide.
        EXPECT_EQ(called("inspect"), std::set<std::string>());
        // The state file isn't among the sends: the entries come out the same, even where the
        // files went again.
        EXPECT_EQ(called("put"), oCase._Sent);
    }
}

// The files of a folder the server refuses to make, and of the folders in it, fail untried.
TEST_F(PublicationTest, AFolderThatCannotBeMadeFailsItsFilesWithoutSendingThem) {
    source("new/a.html", "a");
    source("new/deep/b.html", "b");
    source("z.html", "z");
    // Only the outer folder is refused; new/deep must fail because of it.
    _Site.fail("mkdir new", Outcome(Failure::Rejected, "550 Permission denied"), true);
    Result oRun = publish();
    EXPECT_NE(oRun._Status, 0);
    EXPECT_EQ(called("put"),
              (std::set<std::string>{cState, "css/img/logo.png", "css/site.css", "index.html", "z.html"}));
    // The four are "hello", "body{}", "PNG....", and "z": 5 + 6 + 7 + 1 = 19 bytes. The two failed
    // are the files under new.
    EXPECT_NE(oRun._Out.find("sent 4 files (19 B, 19 bytes), 0 unchanged, 2 failed"), std::string::npos)
        << oRun._Out << oRun._Err;
}

TEST_F(PublicationTest, AFolderAndAFileOfTheSameNameFailWithoutRemovingAnything) {
    struct Case {
        const char* _Name;
        std::function<void(FakeSite&)> _Swap;
        std::string _Error;
        // What stands in the way on the server and must still be there after the run.
        std::set<std::string> _Kept;
    };
    const std::vector<Case> aCases = {
        {"the source's folder is a file on the server",
         [](FakeSite& oSite) {
             oSite._Files.erase("css/site.css");
             oSite._Files.erase("css/img/logo.png");
             oSite._Folders.erase("css/img");
             oSite._Folders.erase("css");
             // In this case css is left as a plain file of 3 bytes where the source needs a
             // folder.
             oSite.file("css", 3, 1);
         },
         "error: cannot create folder css/: server: 550 Not a folder",
         {"css"}},
        {"the source's file is a folder on the server",
         [](FakeSite& oSite) {
             oSite._Files.erase("index.html");
             oSite.folder("index.html");
             oSite.file("index.html/theirs.txt", 3, 1);
         },
         "error: cannot send index.html: server: 550 Is a folder",
         {"index.html/theirs.txt"}},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        publishWithOldPage();
        // Changed in both cases, so that the run has a send for css beside the one the second case
        // blocks.
        source("css/site.css", "body{color:red}");
        oCase._Swap(_Site);
        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 6);
        EXPECT_TRUE(hasLine(oRun._Err, oCase._Error)) << oRun._Err;
        // The blocking file or folder isn't cleared away to make room, and old.html stays too
        // because the run had failures.
        EXPECT_TRUE(called("remove").empty());
        EXPECT_TRUE(called("rmdir").empty());
        EXPECT_EQ(_Site._Files.count("old.html"), 1u);
        for (const std::string& cPath : oCase._Kept) {
            EXPECT_EQ(_Site._Files.count(cPath), 1u) << cPath;
        }
        EXPECT_EQ(stateFiles().count("old.html"), 1u);
    }
}

TEST_F(PublicationTest, TemporariesOfAnEarlierRunGoOnlyUnderTheLock) {
    // An unfinished upload, unlike the "old" name below, which may hold the only copy of a file
    // and is treated with more care.
    const std::string cUpload = ".ftpdeploy-tmp-0123abcd-1";
    const std::string cDeeper = "css/.ftpdeploy-tmp-0123abcd-3";
    const std::string cAside = ".ftpdeploy-old-0123abcd-2";
    struct Case {
        const char* _Name;
        bool _WhatIf;
        bool _NoLock;
        const char* _Verb;  // of the lines for the temporaries; none without the lock
    };
    const std::vector<Case> aCases = {
        {"with the lock", false, false, "removed"},
        {"-whatif", true, false, "would remove"},
        {"without the lock", false, true, nullptr},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        _Site = FakeSite();
        ASSERT_EQ(publish()._Status, 0);
        // Added after the first publish, so only the second run finds them.
        for (const std::string& cPath : {cUpload, cDeeper, cAside}) {
            _Site.file(cPath, 2, 1);
        }
        if (oCase._NoLock) {
            // The lock can't be made, but the run goes on with a warning, and its status is still
            // 0.
            _Site.fail("mkdir! .ftpdeploy-lock", Outcome(Failure::Rejected, "server: 550 No"),
                       true);
        }
        _Options._WhatIf = oCase._WhatIf;
        Result oRun = publish();
        _Options._WhatIf = false;
        EXPECT_EQ(oRun._Status, 0);
        EXPECT_EQ(linesStarting(oRun._Out, "warning: cannot lock the destination, going on"),
                  oCase._NoLock ? 1u : 0u)
            << oRun._Out;
        bool bRemoved = oCase._Verb != nullptr && !oCase._WhatIf;
        // Without the lock the temporaries may belong to a run still at work, so they are left
        // alone.
        EXPECT_EQ(called("remove"),
                  bRemoved ? (std::set<std::string>{cDeeper, cUpload}) : std::set<std::string>());
        EXPECT_EQ(_Site._Files.count(cUpload), bRemoved ? 0u : 1u);
        // Stays in all three cases, as its name doesn't say which file it is a copy of.
        EXPECT_EQ(_Site._Files.count(cAside), 1u);
        for (const std::string& cPath : {cUpload, cDeeper}) {
            // Without the lock there is no verb, so the line is built with "removed" just to check
            // that it doesn't appear.
            std::string cLine = std::string(oCase._Verb ? oCase._Verb : "removed") +
                                " the temporary " + cPath + " of an earlier run";
            EXPECT_EQ(hasLine(oRun._Out, cLine), oCase._Verb != nullptr) << cLine << "\n"
                                                                         << oRun._Out;
        }
        EXPECT_EQ(hasLine(oRun._Out,
                          "note: " + cAside +
                              " holds an old file that an earlier run moved aside: left in place"),
                  oCase._Verb != nullptr)
            << oRun._Out;
    }
}

TEST_F(PublicationTest, ASourceFileInATemporarysFormIsRefusedAndAPublishedOneNeverRemoved) {
    // An earlier version published it: its state file lists it.
    const std::string cNamed = ".ftpdeploy-tmp-0123abcd-1";
    ASSERT_EQ(publish()._Status, 0);
    std::string& cText = _Site._Files[cState]._Content;
    std::size_t nAt = cText.find(" index.html\n");
    ASSERT_NE(nAt, std::string::npos) << cText;
    // The 12 characters are the blank, the name and the line feed. The size and times in front of
    // them stay, so the entry fits the copy made on the next line.
    cText.replace(nAt, 12, " " + cNamed + "\n");
    _Site._Files[cNamed] = _Site._Files["index.html"];
    source(cNamed, "hello");
    // A real send, which shows that the refused name doesn't hold up the rest of the run.
    source("css/new.css", "p{}");
    // The second round starts from the state file the first one wrote, so the name must stay
    // protected there too.
    for (int nRun = 0; nRun < 2; ++nRun) {
        SCOPED_TRACE(nRun);
        // The refusal and its exit status are the scan's, outside the publication.
        Result oRun = publish();
        EXPECT_EQ(oRun._Status, 0) << oRun._Out << oRun._Err;
        EXPECT_EQ(linesStarting(oRun._Out, "removed"), 0u) << oRun._Out;
        // The file has an entry and is not published any more, which elsewhere leads to its
        // removal; its form must prevent that here.
        EXPECT_TRUE(called("remove").empty());
        EXPECT_EQ(called("put").count(cNamed), 0u);
        EXPECT_EQ(_Site._Files.count(cNamed), 1u);
        EXPECT_EQ(_Site._Files.count("css/new.css"), 1u);
    }
}

TEST_F(PublicationTest, ADeadRunsOldCopyIsRemovedBesideItsFileAndRenamedBackWhereItIsMissing) {
    ASSERT_EQ(publish()._Status, 0);
    // Builds the name a run gives a file it moves aside: tag, number and a mark made from the
    // final name. The mark is what lets a later run find the file it belongs to.
    auto fnAside = [](const std::string& cFolder, const std::string& cFinal, int nNumber) {
        std::string cName = ".ftpdeploy-old-dd00dd00-" + std::to_string(nNumber) + "-" +
                            TemporaryNames::markOf(cFinal);
        return cFolder.empty() ? cName : cFolder + "/" + cName;
    };
    // Beside its whole file; in place of a missing one; of no name known.
    const std::string cBeside = fnAside("css", "site.css", 1);
    const std::string cBack = fnAside("", "index.html", 2);
    // Neither the source nor the server has a gone.css, so its mark leads nowhere.
    const std::string cUnknown = fnAside("css", "gone.css", 3);
    _Site._Files[cBeside] = FakeSite::File{3, nTime, "old"};
    // Copied before the original is erased, so that the old copy is the whole file with its size
    // and time.
    _Site._Files[cBack] = _Site._Files["index.html"];
    _Site._Files.erase("index.html");
    _Site._Files[cUnknown] = FakeSite::File{3, nTime, "old"};
    Result oRun = publish();
    EXPECT_EQ(oRun._Status, 0) << oRun._Out << oRun._Err;
    EXPECT_TRUE(hasLine(oRun._Out, "removed the old copy " + cBeside +
                                       " of css/site.css that an earlier run moved aside"))
        << oRun._Out;
    EXPECT_TRUE(hasLine(oRun._Out, "renamed the old copy " + cBack +
                                       " back to index.html, which an earlier run left without a file"))
        << oRun._Out;
    EXPECT_TRUE(hasLine(oRun._Out, "note: " + cUnknown +
                                       " holds an old file that an earlier run moved aside: left in place"))
        << oRun._Out;
    // Only the copy whose file is there goes; the unknown one may be the last of its file.
    EXPECT_EQ(called("remove"), (std::set<std::string>{cBeside}));
    EXPECT_EQ(called("rename"), (std::set<std::string>{cBack + " index.html"}));
    // Back as it was, index.html is unchanged: nothing is sent.
    EXPECT_TRUE(called("put").empty());
    EXPECT_EQ(_Site._Files.count(cUnknown), 1u);
    EXPECT_EQ(_Site._Files.count(cBack), 0u);
    // The content came from the renamed copy, since nothing was sent.
    EXPECT_EQ(_Site._Files.at("index.html")._Content, "hello");
}

// Each step of a run that removes, sends and checks, broken for good at one call: the run
// ends there, on a broken connection, the lock goes on a fresh one, the state file stays.
TEST_F(PublicationTest, AConnectionBrokenAtAnyCallEndsTheRunAndFreesTheLock) {
    // The names follow the stages of a run: reading, checking, sending, removing and recording.
    // Each must really occur in the run prepared below.
    for (const char* cBreak : {"read .ftpdeploy-state", "list .", "inspect index.html",
                               "put index.html", "inspect gone/page.html", "remove old.html",
                               "list gone", "rmdir gone", "put .ftpdeploy-state"}) {
        SCOPED_TRACE(cBreak);
        _Site = FakeSite();
        publishThenLeave();
        // Makes a send necessary; without it "put index.html" would never be called.
        source("index.html", "hello, world");
        // Forces the single question about index.html, which an exact listing would make needless.
        _Site._Undecided = {"index.html"};
        std::string cState1 = _Site._Files[cState]._Content;
        std::size_t nBrokenAt = 0;
        _Site._OnCall = [&](const std::string& cCall) {
            if (cCall == cBreak) {
                // The log already holds the breaking call here, so this is the position of
                // whatever comes after it.
                nBrokenAt = _Site._Calls.size();
                _Site.breakAfter(0);
            }
        };
        Result oRun = publish();
        _Site._OnCall = nullptr;
        // Still 0 if the call never came; the case would then pass or fail without having tested a
        // break.
        ASSERT_NE(nBrokenAt, 0u) << "never called";
        EXPECT_EQ(oRun._Status, 3) << oRun._Out << oRun._Err;
        std::vector<std::string> aAfter(_Site._Calls.begin() + nBrokenAt, _Site._Calls.end());
        // Exactly these calls: no retry of the work and no state file, only a new connection and
        // the release of the lock.
        EXPECT_EQ(aAfter, joined({{"renew"}, aLockReleased}));
        EXPECT_EQ(_Site._Folders.count(".ftpdeploy-lock"), 0u);
        EXPECT_EQ(_Site._Files[cState]._Content, cState1);
    }
}

// The further connections log in while the first makes the lock's folder; once
// it is made, the destination is listed on another connection while the first
// writes the owner file; nothing is written before that file is.
TEST_F(PublicationTest, FurtherConnectionsLogInWhileTheLockIsTakenAndReadBesideItsOwnerFile) {
    _Options._Parallel = 4;
    // 14 folders: the listings repay three further logins.
    for (int nFolder = 0; nFolder < 12; ++nFolder) {
        source("d" + std::to_string(nFolder) + "/page.html", "page");
    }
    struct Case {
        const char* _Name;
        // The lock's folder is made but its owner file is refused, so the run has to go on without
        // a lock.
        bool _OwnerRefused;
    };
    for (const Case& oCase : {Case{"owner file written", false}, Case{"owner file refused", true}}) {
        SCOPED_TRACE(oCase._Name);
        _Site = FakeSite();
        // The publish that prepares the server is not followed, or its logins would mix with those
        // to be counted.
        _Connections.reset();
        source("index.html", "hello");
        ASSERT_EQ(publish()._Status, 0);
        source("index.html", "hello, again", nTime + 60);
        // An earlier run's temporary: removed only by a run that holds the lock.
        _Site.text(".ftpdeploy-tmp-zz99zz99-1", "half");
        if (oCase._OwnerRefused) {
            _Site.fail("write .ftpdeploy-lock/owner", Outcome(Failure::Rejected, "server: 553 no"));
        }
        _Connections = std::make_unique<Connections>();
        // Counts the logins of the further connections: three with _Parallel at 4.
        std::atomic<int> nLogins{0};
        std::atomic<bool> bListedElsewhere{false};
        std::atomic<bool> bLoginsDuringLock{false};
        std::atomic<bool> bListedDuringOwner{false};
        _Connections->_Before = [&](int nNumber, const std::string& cCall) {
            if (cCall == "login") {
                ++nLogins;
            } else if (cCall == "list ." && nNumber != 1) {
                bListedElsewhere = true;
            } else if (cCall == "mkdir! .ftpdeploy-lock") {
                // Holds the making of the lock until the three logins have begun. If they waited
                // for the lock instead, this wait would run out and leave the flag false.
                bLoginsDuringLock = waitUntil([&] { return nLogins.load() == 3; });
            } else if (cCall == "write .ftpdeploy-lock/owner" && nNumber == 1) {
                // Holds the owner file in the same way until another connection lists the
                // destination, which shows that the two overlap.
                bListedDuringOwner = waitUntil([&] { return bListedElsewhere.load(); });
            }
        };
        Result oRun = publish();
        EXPECT_TRUE(bLoginsDuringLock);
        EXPECT_TRUE(bListedDuringOwner);
        EXPECT_EQ(oRun._Status, 0) << oRun._Out << oRun._Err;
        // Refused owner file or not, the changed page is published and recorded.
        EXPECT_EQ(called("put"), (std::set<std::string>{"index.html", cState}));
        EXPECT_EQ(_Site._Files["index.html"]._Content, "hello, again");
        // Listed only once the lock's folder is made; written only once its owner file is.
        const std::vector<std::string>& aCalls = _Site._Calls;
        // The position of the first call that fits, or the size of the log when there is none.
        auto fnAt = [&](const std::function<bool(const std::string&)>& fnIs) {
            return std::find_if(aCalls.begin(), aCalls.end(), fnIs) - aCalls.begin();
        };
        auto nMade = fnAt([](const std::string& cCall) { return cCall == "mkdir! .ftpdeploy-lock"; });
        auto nOwner = fnAt([](const std::string& cCall) { return cCall == "write .ftpdeploy-lock/owner"; });
        auto nListed = fnAt([](const std::string& cCall) { return cCall.rfind("list ", 0) == 0; });
        auto nWritten = fnAt([](const std::string& cCall) {
            // The lock's own calls are left out, so this finds the first change to what is
            // published.
            return cCall.find(".ftpdeploy-lock") == std::string::npos &&
                   (cCall.rfind("put ", 0) == 0 || cCall.rfind("remove ", 0) == 0 ||
                    cCall.rfind("mkdir ", 0) == 0 || cCall.rfind("rename ", 0) == 0);
        });
        // A listing before the lock's folder exists could show what another run is still changing.
        EXPECT_LT(nMade, nListed);
        EXPECT_LT(nOwner, nWritten);
        // Proves that a change was found at all; the comparison before it would also hold for a
        // log without one.
        EXPECT_LT(nWritten, static_cast<std::ptrdiff_t>(aCalls.size()));
        // The removal is the visible sign that the run took itself to hold the lock.
        EXPECT_EQ(hasLine(oRun._Out, "removed the temporary .ftpdeploy-tmp-zz99zz99-1 of an earlier run"),
                  !oCase._OwnerRefused)
            << oRun._Out;
        EXPECT_EQ(hasLine(oRun._Out, "warning: cannot lock the destination, going on without the lock: "
                                     "server: 553 no"),
                  oCase._OwnerRefused)
            << oRun._Out;
        // The folder goes even where the owner file was refused, or the next run would find the
        // destination locked.
        EXPECT_EQ(_Site._Folders.count(".ftpdeploy-lock"), 0u);
    }
}

}  // namespace
}  // namespace ftpdeploy
