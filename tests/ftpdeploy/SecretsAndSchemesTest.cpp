// What keeps the password to the tool: the scheme rule of -Host, the masking
// of the server's texts, and the password's removal from the argument memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/HostAddress.h"
#include "base/RemotePath.h"
#include "cli/OptionParser.h"
#include "cli/PasswordArgument.h"
#include "remote/ReplyReader.h"

namespace ftpdeploy {
namespace {

// Checks the ways a password could leave the tool, from the choice of connection to the traces in
// memory. The rows of this type go through HostAddress, which derives security, port and loopback
// from the text of -Host and from which the URL is built. Further tests take the password from the
// option or the environment, mask it in server replies, and blank it in single arguments and in a
// whole command line. The last two work in place on the caller's buffer, in narrow and in wide
// characters.
struct SchemeCase {
    std::string cText;
    Security nSecurity;
    std::string cName;
    int nPort;
    bool bLoopback;
    std::string cUrl;  // of the root folder
};

// GoogleTest finds this function through the type's namespace and prints the host text for a
// failed row, not the bytes of the struct.
void PrintTo(const SchemeCase& oCase, std::ostream* pOut) {
    *pOut << oCase.cText;
}

class HostForms : public testing::TestWithParam<SchemeCase> {};

TEST_P(HostForms, GiveSecurityPortAndUrl) {
    const SchemeCase& oCase = GetParam();
    HostAddress oHost;
    std::string cError;
    // The assertion ends the test here, since the getters below mean nothing after a failed parse.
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

// Without a port, implicit TLS takes 990 and the others 21. Schemes match in any case, while the
// name keeps its own, as LocalHost shows. The brackets of an IPv6 address are dropped from the
// name and put back in the URL.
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

TEST(HostForms, AllowPlainFtpOnlyToALoopbackAddressWhereTheTextAloneAllowsIt) {
    // The addresses as libcurl gives the one connected to.
    for (const char* cAddress : {"127.0.0.1", "127.255.3.4", "::1", "::ffff:127.0.0.1",
                                 "::FFFF:127.9.9.9", "0:0:0:0:0:0:0:1"}) {
        // An IPv4 address mapped into IPv6 counts by its IPv4 part, and the ffff may be in either
        // case.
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
        // The whole message is compared, so it cannot repeat the given text, which might hold a
        // password as in user:password@host.
        EXPECT_EQ(cError, cMessage) << cText;
    }
    Options oOptions;
    std::string cError;
    // The other options are valid, so only the host can fail, and the parser puts the option's
    // name before the message of HostAddress.
    EXPECT_FALSE(OptionParser::parse({"-source=s", "-dest=/", "-Host=scp://ftp01", "-UserName=u",
                                      "-Password=p"},
                                     oOptions, cError));
    EXPECT_EQ(cError, "-Host takes " + cScheme);
}

TEST(OptionParser, TakesThePasswordFromTheEnvironmentOnlyWithoutTheOption) {
    const std::vector<std::string> aWithout{"-source=s", "-dest=/", "-Host=h", "-UserName=u"};
    Options oFromEnvironment;
    std::string cError;
    ASSERT_TRUE(OptionParser::parse(aWithout, oFromEnvironment, cError, "env pw")) << cError;
    EXPECT_EQ(oFromEnvironment._Password, "env pw");

    std::vector<std::string> aWith = aWithout;
    // An empty value is still a given one: the password becomes empty and the environment is not
    // consulted.
    aWith.push_back("-Password=");
    Options oGiven;
    ASSERT_TRUE(OptionParser::parse(aWith, oGiven, cError, "env pw")) << cError;
    EXPECT_EQ(oGiven._Password, "");

    // A variable that is not set and one that is empty are treated alike, and the message names
    // both ways to give a password.
    for (const char* cUnset : {static_cast<const char*>(nullptr), ""}) {
        Options oNone;
        EXPECT_FALSE(OptionParser::parse(aWithout, oNone, cError, cUnset));
        EXPECT_EQ(cError, "missing option -Password (or set FTPDEPLOY_PASSWORD)");
    }
    Options oBroken;
    // In FTP a line break ends a command, so the text after it would reach the server as a command
    // of its own, here DELE.
    EXPECT_FALSE(OptionParser::parse(aWithout, oBroken, cError, "pw\r\nDELE x"));
    EXPECT_EQ(cError, "FTPDEPLOY_PASSWORD holds a control character");
}

std::vector<FtpReply> repliesOf(const std::string& cSecret, const std::string& cText) {
    ReplyReader oReader;
    // The reader shares ownership of the secret, so the string made here lives for as long as it
    // is needed.
    oReader.hide(std::make_shared<const std::string>(cSecret));
    oReader.feed(cText.data(), cText.size());
    return oReader.replies();
}

TEST(Masking, HidesThePasswordInServerTextsWhateverItsLength) {
    struct MaskCase {
        std::string cSecret;
        std::string cLine;
        std::string cShown;
    };
    // The secrets include one of a single letter and one with a blank and punctuation, which must
    // match literally. For "x" each hit is replaced separately, so "xx" gives two masks in a row.
    const std::vector<MaskCase> aCases{
        {"abc", "530 Login incorrect for abc", "530 Login incorrect for ***"},
        {"x", "530 x and xx", "530 *** and ******"},
        {"index", "550 index.html: Permission denied", "550 ***.html: Permission denied"},
        {"deployer", "530 User deployer cannot log in", "530 User *** cannot log in"},
        {"Pw 7!x%q#", "530 bad password Pw 7!x%q#.", "530 bad password ***."},
        {"", "550 nothing to hide", "550 nothing to hide"},
    };
    for (const MaskCase& oCase : aCases) {
        std::vector<FtpReply> aReplies = repliesOf(oCase.cSecret, oCase.cLine + "\r\n");
        // Stops here if no reply came out, as aReplies[0] would then lie outside the vector.
        ASSERT_EQ(aReplies.size(), 1u) << oCase.cLine;
        EXPECT_EQ(aReplies[0].text(), oCase.cShown);
        EXPECT_EQ(ReplyReader::mask(oCase.cLine, oCase.cSecret), oCase.cShown);
        // The protocol still reads what the server sent.
        EXPECT_EQ(aReplies[0].line(), oCase.cLine);
    }
}

TEST(Masking, LeavesCodesAndReadValuesIntact) {
    // A password of digits must not break codes, times or features.
    std::vector<FtpReply> aReplies = repliesOf("2",
                                               "226 Transfer complete\r\n213 20200102030405\r\n"
                                               "211-Features:\r\n MDTM 2\r\n211 End\r\n");
    ASSERT_EQ(aReplies.size(), 3u);
    EXPECT_EQ(aReplies[0]._Code, 226);
    // Only the text for display loses its twos; the code, the time in the next reply and the
    // feature line stay readable.
    EXPECT_EQ(aReplies[0].text(), "******6 Transfer complete");
    EXPECT_EQ(aReplies[1].line(), "213 20200102030405");
    EXPECT_EQ(aReplies[2]._Lines[1], " MDTM 2");
    // A reply made by hand has nothing to mask.
    FtpReply oOwn;
    oOwn._Lines = {"550 x"};
    EXPECT_EQ(oOwn.text(), "550 x");
}

TEST(PasswordArgument, ClearsOnlyThePasswordValueOfAnArgument) {
    // The option must stand at the start of the argument, in this very case and with its equals
    // sign. So "-password=lower", a bare "-Password" and the value of -dest stay as they are.
    const std::vector<std::pair<std::string, std::string>> aCases{
        {"-Password=Pw 7!x%q#", "-Password="},
        {"-Password=", "-Password="},
        {"-UserName=deployer", "-UserName=deployer"},
        {"-Password", "-Password"},
        {"-password=lower", "-password=lower"},
        {"-dest=-Password=x", "-dest=-Password=x"},
    };
    for (const auto& [cBefore, cAfter] : aCases) {
        std::vector<char> aBuffer(cBefore.begin(), cBefore.end());
        // forget gets only a pointer, so the terminating zero is what tells it where the argument
        // ends.
        aBuffer.push_back('\0');
        // The value is overwritten with zeros: "-Password=Pw 7!x%q#" keeps its first 10
        // characters, and the 9 after them become zero.
        PasswordArgument::forget(aBuffer.data());
        // Every byte of the old value is gone, not only the first.
        EXPECT_EQ(std::string(aBuffer.data(), aBuffer.size() - 1),
                  cAfter + std::string(cBefore.size() - cAfter.size(), '\0'));

        std::wstring cWide(cBefore.begin(), cBefore.end());
        PasswordArgument::forget(cWide.data());
        EXPECT_EQ(cWide, std::wstring(cAfter.begin(), cAfter.end()) +
                             std::wstring(cBefore.size() - cAfter.size(), L'\0'));
    }
}

TEST(PasswordArgument, BlanksThePasswordInAWholeCommandLine) {
    // The program name, then arguments as the Microsoft runtime splits them:
    // the line is cHead + cValue + cTail, and cValue the raw text to go.
    struct LineCase {
        // Quotes that belong to the value are part of cValue and must go too, even a closing quote
        // whose partner stands in cHead.
        std::string cHead;
        std::string cValue;
        std::string cTail;
        bool bForgotten;
    };
    // Quotes only group characters, so a quote inside the option's name does not hide it, and an
    // escaped quote does not end the value. The "-Password=c" within the quoted -dest belongs to
    // that argument and stays, while the real option after it is blanked. The program name never
    // counts, even with "-Password=p" in its path.
    const std::vector<LineCase> aCases{
        {R"("C:\Tools\ftpdeploy.exe" -Host=ftp01 -Password=)", "s3cret",
         R"( -skip:directory="App_Data")", true},
        {R"(ftpdeploy.exe "-Password=)", R"(Pw 7!x%q#")", " -UserName=u", true},
        {R"(ftpdeploy.exe -Password=)", R"("a \"b\" c")", " -x", true},
        {R"(ftpdeploy.exe -Pass"word=)", R"(q"q)", " -x", true},
        {"ftpdeploy.exe\t-Password=", "tab", "\t-x", true},
        {R"(ftpdeploy.exe -dest="a b -Password=c" -Password=)", "z", "", true},
        // Only an argument that is the option counts.
        {R"("C:\-Password=p\ftpdeploy.exe" -dest="/-Password=d" x-Password=y -Password)", "",
         "", false},
        {"ftpdeploy.exe", "", "", false},
        {"", "", "", false},
    };
    for (const LineCase& oCase : aCases) {
        const std::string cBefore = oCase.cHead + oCase.cValue + oCase.cTail;
        // Each character of the value becomes one blank, so the line keeps its length and cTail
        // its place. Where bForgotten is false the line must come back unchanged.
        const std::string cAfter =
            oCase.cHead +
            (oCase.bForgotten ? std::string(oCase.cValue.size(), ' ') : oCase.cValue) + oCase.cTail;
        std::string cLine = cBefore;
        // The line is changed in place through the pointer; for the empty line that points
        // straight at the terminating zero.
        PasswordArgument::forgetInCommandLine(cLine.data());
        EXPECT_EQ(cLine, cAfter) << cBefore;
        // The wide form starts from cBefore again, not from the line already blanked, so it is
        // tested on its own.
        std::wstring cWide(cBefore.begin(), cBefore.end());
        PasswordArgument::forgetInCommandLine(cWide.data());
        EXPECT_EQ(cWide, std::wstring(cAfter.begin(), cAfter.end())) << cBefore;
    }
}

}  // namespace
}  // namespace ftpdeploy
