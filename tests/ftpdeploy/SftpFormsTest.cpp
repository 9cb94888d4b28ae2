// The forms SFTP requests take: URLs, quoted paths and times.
#include <gtest/gtest.h>

#include "base/HostAddress.h"
#include "remote/SftpConnection.h"
#include "remote/SftpChannel.h"
#include "remote/SftpSite.h"

namespace ftpdeploy {
namespace {

// Pins the text handed over for SFTP: URLs, with names percent-encoded, a closing slash for
// folders only and port 22 where none is given, and the arguments of commands.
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

// Inside the quotes only the quote and the backslash are escaped. Times are seconds since 1970
// written in GMT, with padded fields: 1577934245 gives 03:04:05.
TEST(SftpCommands, QuotePathsAndGiveTimesInLibcurlsForm) {
    EXPECT_EQ(SftpConnection::quoted("/a b/c"), "\"/a b/c\"");
    EXPECT_EQ(SftpConnection::quoted("/say \"hi\"\\now"), "\"/say \\\"hi\\\"\\\\now\"");
    EXPECT_EQ(SftpChannel::commandTime(0), "19700101 00:00:00 GMT");
    EXPECT_EQ(SftpChannel::commandTime(1577934245), "20200102 03:04:05 GMT");
}

}  // namespace
}  // namespace ftpdeploy
