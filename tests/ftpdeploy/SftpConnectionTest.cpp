// The forms of SFTP requests: URLs and quoted paths.
#include <gtest/gtest.h>

#include "base/HostAddress.h"
#include "remote/SftpConnection.h"

namespace ftpdeploy {
namespace {

// Pins the exact text of SFTP URLs and quoted paths: names are percent-encoded by UTF-8 byte while
// slashes stay, folders end in one slash, and a host without a port gets 22.
TEST(SftpHosts, UrlsEscapeEveryNameAndMarkFolders) {
    HostAddress oHost;
    ASSERT_TRUE(oHost.parse("sftp://web01:2222"));
    EXPECT_EQ(SftpConnection::url(oHost, "/", true), "sftp://web01:2222/");
    EXPECT_EQ(SftpConnection::url(oHost, "/home/a b/ü#?.txt", false),
              "sftp://web01:2222/home/a%20b/%C3%BC%23%3F.txt");
    EXPECT_EQ(SftpConnection::url(oHost, "/home/x%y", true), "sftp://web01:2222/home/x%25y/");
    HostAddress oV6;
    ASSERT_TRUE(oV6.parse("sftp://[::1]"));
    EXPECT_EQ(SftpConnection::url(oV6, "/w", true), "sftp://[::1]:22/w/");
}

// Quotes and backslashes each get a backslash in front; a space needs none inside the quotes.
TEST(SftpCommands, QuotePaths) {
    EXPECT_EQ(SftpConnection::quoted("/a b/c"), "\"/a b/c\"");
    EXPECT_EQ(SftpConnection::quoted("/say \"hi\"\\now"), "\"/say \\\"hi\\\"\\\\now\"");
}

}  // namespace
}  // namespace ftpdeploy
