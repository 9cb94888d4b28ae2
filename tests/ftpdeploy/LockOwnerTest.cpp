// The lock's owner file: who holds the lock, and since when.
#include <gtest/gtest.h>

#include <string>

#include "run/LockOwner.h"

namespace ftpdeploy {
namespace {

// Writes one owner as text, reads it back and compares the two, then hands parse() texts it must
// refuse. The text is a head line followed by a line each for host, process, run and time, and
// parse() has to return the very values text() was given.
TEST(LockOwner, WritesAndReadsWhoAndWhen) {
    LockOwner oOwner;
    oOwner._Host = "web01";
    oOwner._ProcessId = 4242;
    oOwner._RunId = "k3y9run1";
    // Seconds since 1970 in UTC: 1790000000 is 2026-09-21 14:13:20, the time both the file and
    // describe() show.
    oOwner._Time = 1790000000;
    EXPECT_EQ(oOwner.text(),
              "ftpdeploy-lock 1\nhost web01\nprocess 4242\nrun k3y9run1\ntime 20260921141320\n");
    LockOwner oRead;
    ASSERT_TRUE(oRead.parse(oOwner.text()));
    EXPECT_EQ(std::tie(oRead._Host, oRead._ProcessId, oRead._RunId, oRead._Time),
              std::tie(oOwner._Host, oOwner._ProcessId, oOwner._RunId, oOwner._Time));
    EXPECT_EQ(oRead.describe(), "run k3y9run1 of web01 (process 4242) since 2026-09-21 14:13:20 UTC");

    // A host name cannot break the file into more lines.
    oOwner._Host = "web\n01";
    ASSERT_TRUE(oRead.parse(oOwner.text()));
    EXPECT_EQ(oRead._Host, "web?01");

    const std::string cGood = oOwner.text();
    // After the texts without the right head line or with nothing below it, each has a single
    // fault: a process that is no number, a run id in capitals, a time that is none, or no line
    // for time or host.
    for (const std::string& cBad :
         {std::string(), std::string("ftpdeploy-state 1\n"), std::string("ftpdeploy-lock 1\n"),
          std::string("ftpdeploy-lock 1\nhost a\nprocess x\nrun k3y9run1\ntime 20260921140640\n"),
          std::string("ftpdeploy-lock 1\nhost a\nprocess 1\nrun RUN\ntime 20260921140640\n"),
          std::string("ftpdeploy-lock 1\nhost a\nprocess 1\nrun k3y9run1\ntime soon\n"),
          std::string("ftpdeploy-lock 1\nhost a\nprocess 1\nrun k3y9run1\n"),
          std::string("ftpdeploy-lock 1\nprocess 1\nrun k3y9run1\ntime 20260921140640\n")}) {
        LockOwner oFailed = oOwner;
        EXPECT_FALSE(oFailed.parse(cBad)) << cBad;
    }
}

}  // namespace
}  // namespace ftpdeploy
