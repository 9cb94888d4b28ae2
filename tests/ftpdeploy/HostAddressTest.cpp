// -Host: its scheme rule, name and port, and the loopback addresses
// to which plain FTP may go.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/HostAddress.h"
#include "base/RemotePath.h"
#include "cli/OptionParser.h"

namespace ftpdeploy {
namespace {

// Runs texts as given to -Host through HostAddress::parse() and checks the security, name, port
// and URL that come out, or the exact error. Two tables feed parameterised tests, one for schemes
// and loopback, one for splitting name and port; plain tests cover loopback addresses, error
// messages and sftp. In the scheme table, an explicit scheme decides the security, and only
// without one does loopback matter.
struct SchemeCase {
    std::string cText;
    Security nSecurity;
    std::string cName;
    int nPort;
    bool bLoopback;
    std::string cUrl;  // of the root folder
};

// GoogleTest finds PrintTo() through the namespace of its argument, so it has to stay beside
// SchemeCase. Without it, a failing case would be shown as raw bytes instead of its host text.
void PrintTo(const SchemeCase& oCase, std::ostream* pOut) {
    *pOut << oCase.cText;
}

class HostForms : public testing::TestWithParam<SchemeCase> {};

TEST_P(HostForms, GiveSecurityPortAndUrl) {
    const SchemeCase& oCase = GetParam();
    HostAddress oHost;
    std::string cError;
    // The checks below read what parse() filled in, so a failed parse ends the case here and shows
    // its message.
    ASSERT_TRUE(oHost.parse(oCase.cText, cError)) << cError;
    EXPECT_TRUE(cError.empty());
    EXPECT_EQ(oHost.security(), oCase.nSecurity);
    EXPECT_EQ(oHost.name(), oCase.cName);
    EXPECT_EQ(oHost.port(), oCase.nPort);
    EXPECT_EQ(oHost.loopback(), oCase.bLoopback);
    EXPECT_EQ(RemotePath::url(oHost, "/", true), oCase.cUrl);
}

constexpr Security nExplicit = Security::ExplicitTls;
constexpr Security nImplicit = Security::ImplicitTls;
constexpr Security nPlain = Security::PlainAllowed;

INSTANTIATE_TEST_SUITE_P(
    Cases, HostForms,
    testing::Values(
        // Remote hosts: TLS is required unless the scheme is ftp://.
        SchemeCase{"ftp01", nExplicit, "ftp01", 21, false, "ftp://ftp01:21/%2F/"},
        SchemeCase{"ftpes://ftp01", nExplicit, "ftp01", 21, false, "ftp://ftp01:21/%2F/"},
        SchemeCase{"FTPES://ftp01:2121", nExplicit, "ftp01", 2121, false,
                   "ftp://ftp01:2121/%2F/"},
        SchemeCase{"ftps://ftp01", nImplicit, "ftp01", 990, false, "ftps://ftp01:990/%2F/"},
        SchemeCase{"ftps://ftp01:2990", nImplicit, "ftp01", 2990, false, "ftps://ftp01:2990/%2F/"},
        SchemeCase{"ftp://ftp01", nPlain, "ftp01", 21, false, "ftp://ftp01:21/%2F/"},
        SchemeCase{"Ftp://[2001:db8::5]:2121", nPlain, "2001:db8::5", 2121, false,
                   "ftp://[2001:db8::5]:2121/%2F/"},
        SchemeCase{"ftps://[2001:db8::5]", nImplicit, "2001:db8::5", 990, false,
                   "ftps://[2001:db8::5]:990/%2F/"},
        // Loopback without a scheme allows plain FTP; with one, the scheme rules.
        SchemeCase{"127.0.0.1:2121", nPlain, "127.0.0.1", 2121, true, "ftp://127.0.0.1:2121/%2F/"},
        SchemeCase{"127.254.0.9", nPlain, "127.254.0.9", 21, true, "ftp://127.254.0.9:21/%2F/"},
        SchemeCase{"localhost", nPlain, "localhost", 21, true, "ftp://localhost:21/%2F/"},
        SchemeCase{"LocalHost:2121", nPlain, "LocalHost", 2121, true, "ftp://LocalHost:2121/%2F/"},
        SchemeCase{"[::1]:2121", nPlain, "::1", 2121, true, "ftp://[::1]:2121/%2F/"},
        SchemeCase{"::1", nPlain, "::1", 21, true, "ftp://[::1]:21/%2F/"},
        SchemeCase{"[0:0:0:0:0:0:0:0001]", nPlain, "0:0:0:0:0:0:0:0001", 21, true,
                   "ftp://[0:0:0:0:0:0:0:0001]:21/%2F/"},
        SchemeCase{"ftpes://127.0.0.1", nExplicit, "127.0.0.1", 21, true,
                   "ftp://127.0.0.1:21/%2F/"},
        SchemeCase{"ftps://localhost:2990", nImplicit, "localhost", 2990, true,
                   "ftps://localhost:2990/%2F/"},
        SchemeCase{"ftp://127.0.0.1", nPlain, "127.0.0.1", 21, true, "ftp://127.0.0.1:21/%2F/"},
        // Look-alikes of loopback count as remote.
        SchemeCase{"127.0.0.1.example.org", nExplicit, "127.0.0.1.example.org", 21, false,
                   "ftp://127.0.0.1.example.org:21/%2F/"},
        SchemeCase{"localhost.example.org", nExplicit, "localhost.example.org", 21, false,
                   "ftp://localhost.example.org:21/%2F/"},
        SchemeCase{"127.1", nExplicit, "127.1", 21, false, "ftp://127.1:21/%2F/"},
        SchemeCase{"0127.0.0.1", nExplicit, "0127.0.0.1", 21, false, "ftp://0127.0.0.1:21/%2F/"},
        SchemeCase{"127.0.0.256", nExplicit, "127.0.0.256", 21, false, "ftp://127.0.0.256:21/%2F/"},
        SchemeCase{"128.0.0.1", nExplicit, "128.0.0.1", 21, false, "ftp://128.0.0.1:21/%2F/"},
        SchemeCase{"[::2]", nExplicit, "::2", 21, false, "ftp://[::2]:21/%2F/"},
        SchemeCase{"[1::1]", nExplicit, "1::1", 21, false, "ftp://[1::1]:21/%2F/"},
        SchemeCase{"[::1:1]", nExplicit, "::1:1", 21, false, "ftp://[::1:1]:21/%2F/"}));

// Being a plain TEST, this runs once under the suite name HostForms, apart from the table's cases,
// which run as Cases/HostForms.
TEST(HostForms, AllowPlainFtpOnlyToALoopbackAddressWhereTheTextAloneAllowsIt) {
    // The addresses as libcurl gives the one connected to.
    for (const char* cAddress : {"127.0.0.1", "127.255.3.4", "::1", "::ffff:127.0.0.1",
                                 "::FFFF:127.9.9.9", "0:0:0:0:0:0:0:1"}) {
        EXPECT_TRUE(HostAddress::isLoopbackAddress(cAddress)) << cAddress;
    }
    for (const char* cAddress : {"", "10.213.57.2", "128.0.0.1", "::2", "::ffff:10.0.0.1",
                                 "::ffff:7f00:1", "fe80::1", "0.0.0.0", "localhost"}) {
        EXPECT_FALSE(HostAddress::isLoopbackAddress(cAddress)) << cAddress;
    }
    const std::vector<std::pair<std::string, bool>> aHosts{
        {"127.0.0.08", true}, {"localhost:2121", true}, {"[::1]", true},
        {"ftp://127.0.0.1", false}, {"ftp://ftp01", false}, {"ftp01", false},
        {"ftpes://127.0.0.1", false}};
    for (const auto& [cText, bOnlyLoopback] : aHosts) {
        HostAddress oHost;
        ASSERT_TRUE(oHost.parse(cText)) << cText;
        EXPECT_EQ(oHost.plainOnlyToLoopback(), bOnlyLoopback) << cText;
    }
}

TEST(HostForms, RefuseUnknownSchemesAndBadHostsSayingWhichWithoutTheText) {
    const std::string cScheme = "ftpes://, ftps://, ftp:// or sftp:// before the host, or no scheme";
    const std::string cForm = "a host name or address, optionally with :port";
    const std::string cBadName = ": the host name holds a character no host name has (a blank, /, @, ...)";
    const std::vector<std::pair<std::string, std::string>> aCases{
        {"scp://ftp01", cScheme},    {"http://ftp01", cScheme}, {"://ftp01", cScheme},
        {"ftpes:/ftp01", cForm + ": a scheme ends in :// (as in ftpes://HOST)"},
        {"ftp://", cForm + ": no host name"},
        {"ftps://ftp01:0", cForm + ": the part after the last colon is no port from 1 to 65535"},
        {"ftp://user@ftp01", cForm + cBadName},
        {"ftps://ftp01/www", cForm + cBadName},
        {"ftp://ftp://ftp01", cForm + ": the part after the last colon is no port from 1 to 65535"},
    };
    for (const auto& [cText, cMessage] : aCases) {
        HostAddress oHost;
        std::string cError;
        EXPECT_FALSE(oHost.parse(cText, cError)) << cText;
        // Comparing the whole message also shows that the input is not repeated in it:
        // "user@ftp01" is reported without the user.
        EXPECT_EQ(cError, cMessage) << cText;
    }
    Options oOptions;
    std::string cError;
    EXPECT_FALSE(OptionParser::parse({"-source=s", "-dest=/", "-Host=scp://ftp01", "-UserName=u",
                                      "-Password=p"},
                                     oOptions, cError));
    // The parser puts "-Host takes " in front of the message from parse(), so that message must
    // read on from those words.
    EXPECT_EQ(cError, "-Host takes " + cScheme);
}

// With bValid false, only cText counts; the name, port and authority in such rows are fillers that
// the test does not look at.
struct HostCase {
    std::string cText;
    bool bValid;
    std::string cName;
    int nPort;
    std::string cAuthority;
};

void PrintTo(const HostCase& oCase, std::ostream* pOut) {
    *pOut << oCase.cText;
}

class HostAddressParses : public testing::TestWithParam<HostCase> {};

TEST_P(HostAddressParses, NameAndPort) {
    const HostCase& oCase = GetParam();
    HostAddress oHost;
    ASSERT_EQ(oHost.parse(oCase.cText), oCase.bValid) << oCase.cText;
    if (oCase.bValid) {
        EXPECT_EQ(oHost.name(), oCase.cName);
        EXPECT_EQ(oHost.port(), oCase.nPort);
        EXPECT_EQ(oHost.urlAuthority(), oCase.cAuthority);
    }
}

// Port 65535 is the highest that fits in 16 bits, so 65536 is refused, as are 0 and an empty port.
// In "fe80::1" every colon belongs to the address, so the port is 21, and the authority adds
// brackets to keep the two apart. "[g::1]" fails because g is no hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostAddressParses,
    testing::Values(HostCase{"ftp01", true, "ftp01", 21, "ftp01:21"},
                    HostCase{"127.0.0.1:2121", true, "127.0.0.1", 2121, "127.0.0.1:2121"},
                    HostCase{"ftp.example.org:65535", true, "ftp.example.org", 65535,
                             "ftp.example.org:65535"},
                    HostCase{"[::1]:2121", true, "::1", 2121, "[::1]:2121"},
                    HostCase{"[::1]", true, "::1", 21, "[::1]:21"},
                    HostCase{"fe80::1", true, "fe80::1", 21, "[fe80::1]:21"},
                    HostCase{"", false, "", 0, ""}, HostCase{"h:", false, "", 0, ""},
                    HostCase{"h:0", false, "", 0, ""}, HostCase{"h:65536", false, "", 0, ""},
                    HostCase{"h:21x", false, "", 0, ""}, HostCase{"my host", false, "", 0, ""},
                    HostCase{"user@h", false, "", 0, ""}, HostCase{"h/x", false, "", 0, ""},
                    HostCase{"[::1", false, "", 0, ""}, HostCase{"[::1]x", false, "", 0, ""},
                    HostCase{"[g::1]", false, "", 0, ""}));

TEST(SftpHosts, TakeTheSchemeWithPort22AndKeepItForLoopback) {
    // The names are plain C strings, but name() is compared with them by content, as the
    // std::string operator applies.
    const std::tuple<const char*, const char*, int> aCases[] = {
        {"sftp://web01", "web01", 22},
        {"SFTP://web01:2222", "web01", 2222},
        {"sftp://127.0.0.1:2200", "127.0.0.1", 2200},
        {"sftp://[::1]", "::1", 22},
    };
    for (const auto& [cText, cName, nPort] : aCases) {
        HostAddress oHost;
        std::string cError;
        ASSERT_TRUE(oHost.parse(cText, cError)) << cText << ": " << cError;
        EXPECT_TRUE(oHost.ssh()) << cText;
        // The loopback rows must give Ssh as well: a scheme that is given outranks the rule that
        // loopback allows plain FTP.
        EXPECT_EQ(oHost.security(), Security::Ssh) << cText;
        EXPECT_EQ(oHost.name(), cName);
        EXPECT_EQ(oHost.port(), nPort);
        EXPECT_EQ(oHost.urlScheme(), "sftp");
    }
    // Loopback without a scheme stays FTP, so SSH has to be asked for.
    HostAddress oFtp;
    ASSERT_TRUE(oFtp.parse("127.0.0.1"));
    EXPECT_FALSE(oFtp.ssh());
}

}  // namespace
}  // namespace ftpdeploy
