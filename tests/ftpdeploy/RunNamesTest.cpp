// The names a run leaves on the server for a moment, the run id in them,
// the lock's owner file, and when a repeated reply settles a failure.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "base/RemotePath.h"
#include "base/RunId.h"
#include "names/TemporaryNames.h"
#include "platform/ThisProcess.h"
#include "remote/RetryPolicy.h"
#include "run/LockOwner.h"

namespace ftpdeploy {
namespace {

// Checks what a run leaves on the server under its own id: temporary names and the owner text of
// its lock. An id made by RunId goes into TemporaryNames, which numbers its names from one
// counter, and kindOf reads kind, id and mark back out of a name. LockOwner writes the id with
// host, process and time, and parse takes back only a complete text. Two smaller tests cover the
// own process and the settling of a repeated 451.
TEST(RunId, EightLettersOrDigitsEveryOneUsedAndNoTwoRunsAlike) {
    std::set<std::string> aIds;
    std::set<char> aUsed;
    for (int nRun = 0; nRun < 400; ++nRun) {
        std::string cId = RunId::make();
        ASSERT_TRUE(RunId::isValid(cId)) << cId;
        aIds.insert(cId);
        aUsed.insert(cId.begin(), cId.end());
    }
    // A set drops duplicates, so a repeated id would make it smaller. With 36 characters in 8
    // places there are about 2.8 trillion ids, and a chance clash among 400 is next to impossible.
    EXPECT_EQ(aIds.size(), 400u);
    // 3,200 characters: each of the 36 shows, or the source is a poor one.
    EXPECT_EQ(aUsed.size(), 36u);
    // Length and alphabet are tested apart: 7 and 9 characters, upper case, a dash, a blank, and
    // no text at all.
    for (const char* cText : {"abcd123", "abcd12345", "ABCD1234", "abcd-123", "abcd 123", ""}) {
        EXPECT_FALSE(RunId::isValid(cText)) << cText;
    }
    EXPECT_TRUE(RunId::isValid("0a1b2c3z"));
}

TEST(TemporaryNames, ShortNamesOfTheRunThatKeepNothingOfTheFinalName) {
    TemporaryNames oNames("k3y9run1");
    EXPECT_EQ(oNames.upload("/www/css"), "/www/css/.ftpdeploy-tmp-k3y9run1-1");
    // SHA-256 of "site.css", as sha256sum gives it.
    EXPECT_EQ(TemporaryNames::markOf("site.css"), "e38754ba4f9c");
    // The aside name takes 2 from the counter that gave the upload 1. Its mark is that of the leaf
    // "site.css", not of the whole path.
    EXPECT_EQ(oNames.aside("/www/css/site.css"), "/www/css/.ftpdeploy-old-k3y9run1-2-e38754ba4f9c");
    // In the root folder the name follows the one slash directly, without a second.
    EXPECT_EQ(oNames.upload("/"), "/.ftpdeploy-tmp-k3y9run1-3");
    // Whatever the final name, the temporary ends in its counter: never in
    // the final name's extension, never longer for a longer final name.
    for (int nName = 0; nName < 1000; ++nName) {
        std::string cLeaf = RemotePath::leaf(oNames.upload("/www"));
        // The counter reaches four digits in this loop, so an upload name has at most 15 + 8 + 1 +
        // 4 = 28 characters. The mark and its dash add 13 to an aside name, which makes 41.
        EXPECT_LE(cLeaf.size(), 40u);
        EXPECT_TRUE(cLeaf.back() >= '0' && cLeaf.back() <= '9') << cLeaf;
        // The search starts at 1 to pass over the leading dot; a second dot would give the name an
        // extension.
        EXPECT_EQ(cLeaf.find('.', 1), std::string::npos) << cLeaf;
        cLeaf = RemotePath::leaf(oNames.aside("/www/" + std::string(250, 'n') + ".php"));
        EXPECT_LE(cLeaf.size(), 45u);
        EXPECT_EQ(cLeaf.find('.', 1), std::string::npos) << cLeaf;
    }
}

TEST(TemporaryNames, NoTwoThreadsGetTheSameName) {
    TemporaryNames oNames("abcdefgh");
    // The four lists exist before the first thread starts. Each thread holds a reference to its
    // own list, which a growing vector would leave dangling, and so only oNames is shared between
    // them.
    std::vector<std::vector<std::string>> aMade(4);
    std::vector<std::thread> aThreads;
    for (std::vector<std::string>& aList : aMade) {
        aThreads.emplace_back([&oNames, &aList] {
            for (int nName = 0; nName < 2000; ++nName) {
                aList.push_back(oNames.upload("/"));
            }
        });
    }
    // All threads must have ended before the lists are read, and a std::thread destroyed while
    // joinable would end the program.
    for (std::thread& oThread : aThreads) {
        oThread.join();
    }
    std::set<std::string> aAll;
    for (const std::vector<std::string>& aList : aMade) {
        aAll.insert(aList.begin(), aList.end());
    }
    // 4 threads with 2000 names each: a counter value handed out twice would merge two names in
    // the set.
    EXPECT_EQ(aAll.size(), 8000u);
}

TEST(TemporaryNames, TellsTheNamesOfEveryRunFromLookAlikes) {
    using Kind = TemporaryNames::Kind;
    // A name counts only if it fits as a whole: the prefix at the start, an id of 8 valid
    // characters and a counter that is not 0. A mark may follow only on an aside name and must be
    // exactly 12 lower-case hex digits, so 11 digits, capitals or a mark on an upload name give
    // Kind::None.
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
        // Both strings start empty for each row, so the rows with Kind::None also show that a
        // refused name leaves them empty.
        std::string cFound;
        std::string cMark;
        EXPECT_EQ(TemporaryNames::kindOf(cName, &cFound, &cMark), nKind) << cName;
        EXPECT_EQ(cFound, cRunId) << cName;
        // The length tells the aside names with a mark from those without:
        // ".ftpdeploy-old-abcdefgh-12" has 26 characters, and the mark with its dash makes it 39.
        EXPECT_EQ(cMark, nKind == Kind::Aside && cName.size() > 30 ? "0123456789ab" : "") << cName;
        // A name of this very run is no leftover.
        EXPECT_EQ(oOwn.isLeftover(cName), nKind != Kind::None && cRunId != "abcdefgh") << cName;
    }
}

TEST(LockOwner, WritesAndReadsWhoAndWhen) {
    LockOwner oOwner;
    oOwner._Host = "web01";
    oOwner._ProcessId = 4242;
    oOwner._RunId = "k3y9run1";
    oOwner._Time = 1790000000;
    // The time is written in UTC as year, month, day, hour, minute and second without separators:
    // 1790000000 becomes 20260921141320.
    EXPECT_EQ(oOwner.text(),
              "ftpdeploy-lock 1\nhost web01\nprocess 4242\nrun k3y9run1\ntime 20260921141320\n");
    LockOwner oRead;
    ASSERT_TRUE(oRead.parse(oOwner.text()));
    EXPECT_EQ(std::tie(oRead._Host, oRead._ProcessId, oRead._RunId, oRead._Time),
              std::tie(oOwner._Host, oOwner._ProcessId, oOwner._RunId, oOwner._Time));
    EXPECT_EQ(oRead.describe(), "run k3y9run1 of web01 (process 4242) since 2026-09-21 14:13:20 UTC");

    // A host name cannot break the file into more lines.
    oOwner._Host = "web\n01";
    // The line break is replaced by a question mark when the text is written, so parse still finds
    // one host line.
    ASSERT_TRUE(oRead.parse(oOwner.text()));
    EXPECT_EQ(oRead._Host, "web?01");

    const std::string cGood = oOwner.text();
    // The first three texts are empty, of another kind, or a bare title. In each of the others a
    // single line is at fault: process, run or time is malformed, or the time or the host is
    // absent.
    for (const std::string& cBad :
         {std::string(), std::string("ftpdeploy-state 1\n"), std::string("ftpdeploy-lock 1\n"),
          std::string("ftpdeploy-lock 1\nhost a\nprocess x\nrun k3y9run1\ntime 20260921140640\n"),
          std::string("ftpdeploy-lock 1\nhost a\nprocess 1\nrun RUN\ntime 20260921140640\n"),
          std::string("ftpdeploy-lock 1\nhost a\nprocess 1\nrun k3y9run1\ntime soon\n"),
          std::string("ftpdeploy-lock 1\nhost a\nprocess 1\nrun k3y9run1\n"),
          std::string("ftpdeploy-lock 1\nprocess 1\nrun k3y9run1\ntime 20260921140640\n")}) {
        // Parsing starts from an owner that is already filled, so old field values must not make
        // up for a line that is not there.
        LockOwner oFailed = oOwner;
        EXPECT_FALSE(oFailed.parse(cBad)) << cBad;
    }
}

TEST(ThisProcess, KnowsThisProcessRuns) {
    EXPECT_FALSE(ThisProcess::name().empty());
    EXPECT_GT(ThisProcess::processId(), 0);
    // The own process is the one id that is certain to be running during the test.
    EXPECT_TRUE(ThisProcess::isRunning(ThisProcess::processId()));
}

TEST(RetryPolicy, A451AnsweredTwiceInARowIsAWriteFailure) {
    const Outcome o451 = Outcome::fromCurl(CURLE_PARTIAL_FILE, 451, "451 Failure writing to local file.",
                                           "server did not report OK, got 451");
    const Outcome o421 = Outcome::fromCurl(CURLE_PARTIAL_FILE, 421, "421 Timeout.", "");
    struct Case {
        const Outcome& oOutcome;
        long nPrevious;
        Failure nFailure;
    };
    // The previous code matters only when the present reply is a 451 itself: 421 after 451 is
    // still Broken, and a success after 451 remains Failure::None.
    for (const Case& oCase : {Case{o451, 451, Failure::Rejected}, Case{o451, 0, Failure::Broken},
                              Case{o451, 421, Failure::Broken}, Case{o421, 451, Failure::Broken},
                              Case{Outcome(), 451, Failure::None}}) {
        Outcome oSettled = RetryPolicy::settle(oCase.oOutcome, oCase.nPrevious);
        EXPECT_EQ(oSettled.failure(), oCase.nFailure)
            << oCase.oOutcome.response() << " after " << oCase.nPrevious;
    }
    Outcome oSettled = RetryPolicy::settle(o451, 451);
    // The settled message must still quote the server's reply, since Rejected alone does not tell
    // the cause.
    EXPECT_NE(oSettled.message().find("(server: 451 Failure writing to local file.)"),
              std::string::npos)
        << oSettled.message();
    // Being settled makes try 2 the last. The same 451 unsettled goes on until try number nTries.
    EXPECT_TRUE(RetryPolicy::isLast(oSettled, 2));
    EXPECT_FALSE(RetryPolicy::isLast(o451, 2));
    EXPECT_TRUE(RetryPolicy::isLast(o451, RetryPolicy::nTries));
}

}  // namespace
}  // namespace ftpdeploy
