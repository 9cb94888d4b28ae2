// Paths on the server: the destination resolved, dot segments, URLs.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/HostAddress.h"
#include "base/RemotePath.h"

namespace ftpdeploy {
namespace {

// Checks how RemotePath joins an entry folder and a destination into one normalized absolute path,
// and how such a path becomes an FTP URL. Most cases sit in tables walked by a loop, which streams
// the inputs into the failure message so that the broken row can be told. A path goes through
// resolve() before url(), so dot segments have to be gone by then. climbsAbove() is asked about
// the raw destination, because resolve() stops at the root without a sign.
TEST(RemotePath, ResolvesTheDestination) {
    const std::vector<std::tuple<std::string, std::string, std::string>> aCases{
        {"/home/u", "site", "/home/u/site"},
        {"/home/u", "", "/home/u"},
        {"/home/u/", "a//b/", "/home/u/a/b"},
        {"/", "", "/"},
        {"/home/u", "/www/shop/", "/www/shop"},
        {"/home/u", "/", "/"}};
    for (const auto& [cEntry, cDest, cResult] : aCases) {
        EXPECT_EQ(RemotePath::resolve(cEntry, cDest), cResult) << cEntry << " + " << cDest;
    }
    EXPECT_EQ(RemotePath::join("/", "a b/c"), "/a b/c");
    EXPECT_EQ(RemotePath::join("/www", ""), "/www");
    EXPECT_EQ(RemotePath::parent("/x"), "/");
    EXPECT_EQ(RemotePath::leaf("/www/x y"), "x y");
}

TEST(RemotePath, UrlsCarryEscapedAbsolutePathsAndNoCredentials) {
    HostAddress oHost;
    ASSERT_TRUE(oHost.parse("127.0.0.1:2121"));
    // The leading slash travels as %2F, since a plain one only separates host and path in an FTP
    // URL. The flag true marks a folder and ends the URL with a slash.
    EXPECT_EQ(RemotePath::url(oHost, "/", true), "ftp://127.0.0.1:2121/%2F/");
    // Unescaped, # and ? would end the path early; ä becomes its two UTF-8 bytes, C3 A4.
    EXPECT_EQ(RemotePath::url(oHost, "/www/dir ä b/f#1?.txt", false),
              "ftp://127.0.0.1:2121/%2Fwww/dir%20%C3%A4%20b/f%231%3F.txt");
    EXPECT_EQ(RemotePath::url(oHost, "/www/css", true), "ftp://127.0.0.1:2121/%2Fwww/css/");
    HostAddress oV6;
    ASSERT_TRUE(oV6.parse("[::1]:21"));
    EXPECT_EQ(RemotePath::url(oV6, "/a", false), "ftp://[::1]:21/%2Fa");
}

struct ResolveCase {
    const char* cEntry;
    const char* cDest;
    const char* cExpected;
};

TEST(RemotePath, ResolvesDotSegmentsOnceForCommandsAndUrlsAlike) {
    const ResolveCase aCases[] = {
        {"/", "/a/../b", "/b"},
        {"/home/u", "/a/../b", "/b"},
        {"/home/u", "a/../b", "/home/u/b"},
        {"/home/u", "./site/./x/", "/home/u/site/x"},
        {"/home/u", "a/b/../../c", "/home/u/c"},
        {"/home/u", "a/..", "/home/u"},
        {"/home/u", ".", "/home/u"},
        {"/home/u", "", "/home/u"},
        {"/home/u", "//www//shop/", "/www/shop"},
        {"/home/u/", "x/.../y", "/home/u/x/.../y"},
        {"/home/u", "..a/b..", "/home/u/..a/b.."},
        {"/", "/..", "/"},
        {"/", "/a/../..", "/"},
    };
    for (const ResolveCase& oCase : aCases) {
        // For "a/b/../../c" the two dot pairs take out b, then a, which leaves /home/u/c.
        std::string cPath = RemotePath::resolve(oCase.cEntry, oCase.cDest);
        EXPECT_EQ(cPath, oCase.cExpected) << oCase.cEntry << " + " << oCase.cDest;
        // The URL names the same folder, so libcurl has nothing left to take out.
        EXPECT_EQ(RemotePath::url(HostAddress(), cPath, true).find("/../"), std::string::npos);
    }
}

// The depth on the way counts, not at the end: "a/../../b" ends on a name, but its second ".."
// goes below zero.
TEST(RemotePath, KnowsAPathThatClimbsAboveItsStart) {
    const std::pair<const char*, bool> aCases[] = {
        {"/a/../b", false}, {"a/../b", false}, {"a/..", false},      {"", false},
        {"/", false},       {"./a", false},    {"...", false},       {"a/b/../../c", false},
        {"/..", true},      {"..", true},      {"../site", true},    {"a/../../b", true},
        {"/a/../../b", true}, {"./..", true},  {"a/b/../../..", true},
    };
    for (const auto& [cPath, bClimbs] : aCases) {
        EXPECT_EQ(RemotePath::climbsAbove(cPath), bClimbs) << cPath;
    }
}

}  // namespace
}  // namespace ftpdeploy
