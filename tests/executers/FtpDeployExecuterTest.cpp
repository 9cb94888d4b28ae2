/*
 * Pins the command line built for ftpdeploy, byte for byte, and the checks that come before it.
 * Most tests set the members directly and then call verifyMembersForParameter, which prints one
 * line and returns false for a missing or unusable value, and createParameters, which joins and
 * quotes the values. The host file tests start from descriptor text instead and run
 * initMembersForParameter first, since the base folder and the optional attributes take part
 * there.
 */
#include <gtest/gtest.h>

#include "ExecuterProbe.h"
#include "executers/FtpDeployExecuter.h"

namespace rtq {
namespace {

using FtpProbe = test::ExecuterProbe<FtpDeployExecuter>;

// Starts each test from a complete set of values, so that a test changes only what it is about.
// Port, site name and secure connect are left without value on purpose.
class FtpDeployMembers : public ::testing::Test {
protected:
    FtpDeployMembers()
        : _Executer("C:\\Build\\Shop\\publish", std::nullopt, Document::parse("<Platform/>"), _Printer) {
        _Executer._Path = "/www/shop";
        _Executer._Skip = "App_Data";
        _Executer._HostName = "ftp01";
        _Executer._User = "deployer";
        _Executer._Password = "s3cret";
    }

    // Must stay declared before _Executer, whose constructor is given it: members are built in the
    // order of their declaration and destroyed in reverse.
    test::RecordingPrinter _Printer;
    FtpProbe _Executer;
};

TEST_F(FtpDeployMembers, BuildsTheWorkedExampleByteForByte) {
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    EXPECT_EQ(_Executer.createParameters(),
              " -source=\"C:\\Build\\Shop\\publish\" -dest=\"/www/shop\" -Host=ftp01 -UserName=deployer "
              "-Password=s3cret -skip:directory=\"App_Data\"");
    EXPECT_TRUE(_Printer.aCalls.empty());
}

// The three asserts guard the fixture: if it ever filled one of these members, the last check
// would prove nothing.
TEST_F(FtpDeployMembers, NeedsNeitherSiteNamePortNorSecureConnect) {
    ASSERT_FALSE(_Executer._SiteName.has_value());
    ASSERT_FALSE(_Executer._Port.has_value());
    ASSERT_FALSE(_Executer._SecureConnect.has_value());
    EXPECT_TRUE(_Executer.verifyMembersForParameter());
}

// An empty password counts as present. The option is still written, with nothing between the
// equals sign and the blank before -skip.
TEST_F(FtpDeployMembers, AnEmptyPasswordStandsDirectlyBeforeTheSkip) {
    _Executer._Password = "";
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    EXPECT_NE(_Executer.createParameters().find(" -Password= -skip:directory=\"App_Data\""), Text::npos);
}

// Missing values are looked for in the order name, user, password. With name and user both gone,
// only the line about the name may appear.
TEST_F(FtpDeployMembers, ReportsOnlyTheFirstMissingHostValue) {
    struct Case {
        // Pointers to members let a case say which values to clear; the loop below applies them to
        // a fresh executer with .* each time.
        std::vector<MaybeText FtpProbe::*> aMissing;
        const char* cMessage;
    };
    const Case aCases[] = {
        {{&FtpProbe::_HostName, &FtpProbe::_User}, "Attribute name is missing in host node"},
        {{&FtpProbe::_User, &FtpProbe::_Password}, "Attribute user is missing in host node"},
        {{&FtpProbe::_Password}, "Attribute passord is missing in host node"},
    };
    for (const Case& oCase : aCases) {
        test::RecordingPrinter oPrinter;
        FtpProbe oExecuter("src", std::nullopt, Document::parse("<Platform/>"), oPrinter);
        // Fills all three first, so that exactly the members listed in the case are missing.
        oExecuter._HostName = oExecuter._User = oExecuter._Password = "v";
        for (MaybeText FtpProbe::*pMember : oCase.aMissing) {
            oExecuter.*pMember = std::nullopt;
        }
        EXPECT_FALSE(oExecuter.verifyMembersForParameter());
        EXPECT_EQ(oPrinter.aCalls, std::vector<std::string>{std::string(oCase.cMessage) + "\r\n"});
    }
}

TEST_F(FtpDeployMembers, QuotesBlankHoldingValuesThatStandUnquoted) {
    _Executer._HostName = "ftp 01";
    _Executer._User = "domain user";
    _Executer._Password = "pass phrase\\";
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    EXPECT_EQ(_Executer.createParameters(),
              " -source=\"C:\\Build\\Shop\\publish\" -dest=\"/www/shop\" -Host=\"ftp 01\" -UserName=\"domain user\" "
              "-Password=\"pass phrase\\\\\" -skip:directory=\"App_Data\"");
}

// Without a blank there are no quotes, so a backslash at the end has no quote to escape and must
// stay single.
TEST_F(FtpDeployMembers, LeavesBackslashesInUnquotedValuesAlone) {
    _Executer._User = "DOMAIN\\deployer";
    _Executer._Password = "ends\\";
    EXPECT_NE(_Executer.createParameters().find(" -UserName=DOMAIN\\deployer -Password=ends\\ -skip"), Text::npos);
}

// Path and skip are optional for this tool: verification passes without them, and their options
// are written with empty quotes.
TEST_F(FtpDeployMembers, AMissingPathOrSkipIsPassedEmpty) {
    _Executer._Path = std::nullopt;
    _Executer._Skip = std::nullopt;
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    EXPECT_EQ(_Executer.createParameters(),
              " -source=\"C:\\Build\\Shop\\publish\" -dest=\"\" -Host=ftp01 -UserName=deployer -Password=s3cret "
              "-skip:directory=\"\"");
}

// A double quote could end a quoted value early and let the rest be read as further options, and
// control characters such as a newline or escape are refused too. Quoting cannot carry these, so
// verification has to fail before a command line is built.
TEST_F(FtpDeployMembers, RefusesValuesThatWouldChangeTheCommandLine) {
    struct Case {
        MaybeText FtpProbe::*pMember;
        const char* cValue;
        const char* cAttribute;
    };
    const Case aCases[] = {
        {&FtpProbe::_HostName, "ftp01 -Password=x\"", "name"},
        {&FtpProbe::_User, "u\"ser", "user"},
        {&FtpProbe::_Password, "pa\"ss", "password"},
        {&FtpProbe::_Password, "line\nbreak", "password"},
        {&FtpProbe::_Path, "/www\" -skip:directory=\"x", "path"},
        {&FtpProbe::_Skip, "a\x1b", "skip"},
    };
    for (const Case& oCase : aCases) {
        test::RecordingPrinter oPrinter;
        FtpProbe oExecuter("src", std::nullopt, Document::parse("<Platform/>"), oPrinter);
        // These values all pass, so the single member replaced below is the only possible cause of
        // the refusal.
        oExecuter._HostName = "h";
        oExecuter._User = "u";
        oExecuter._Password = "p";
        oExecuter._Path = "/";
        oExecuter._Skip = "";
        // The dot binds tighter than .*, so this reads the pointer from the case and then applies
        // it to the executer.
        oExecuter.*oCase.pMember = oCase.cValue;
        EXPECT_FALSE(oExecuter.verifyMembersForParameter()) << oCase.cValue;
        EXPECT_EQ(oPrinter.all(), "Attribute " + std::string(oCase.cAttribute) +
                                      " holds a character that cannot be passed to the tool\r\n");
    }
}

// The host's optional files, read by a whole init from the descriptors.
struct HostFilesCase {
    const char* cName;
    const char* cSourcePath;
    const char* cHostAttributes;
    const char* cAppended;
};

class FtpDeployHostFiles : public ::testing::TestWithParam<HostFilesCase> {};

// Goes through init, verify and create in the order a deployment needs, and expects the six fixed
// options unchanged with the file options behind them.
TEST_P(FtpDeployHostFiles, AppendsEachPresentFileAfterTheSixOptions) {
    const HostFilesCase& oCase = GetParam();
    test::RecordingPrinter oPrinter;
    FtpProbe oExecuter(oCase.cSourcePath,
                       test::platformEntry("<Deploy><Platform Name='web.platform' Role='web' path='/site' "
                                           "skip='App_Data'/></Deploy>"),
                       Document::parse(std::string("<Platform><Host Role='web' name='sftp://h' user='u' "
                                                   "password='' ") +
                                       oCase.cHostAttributes + "/></Platform>"),
                       oPrinter);
    ASSERT_TRUE(oExecuter.initMembersForParameter());
    ASSERT_TRUE(oExecuter.verifyMembersForParameter());
    const std::string cSix = std::string(" -source=\"") + oCase.cSourcePath +
                             "\" -dest=\"/site\" -Host=sftp://h -UserName=u -Password= -skip:directory=\"App_Data\"";
    EXPECT_EQ(oExecuter.createParameters(), cSix + oCase.cAppended);
    EXPECT_TRUE(oPrinter.aCalls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, FtpDeployHostFiles,
    ::testing::Values(
        HostFilesCase{"None", "C:\\Proj\\.deploy\\default\\web.platform", "", ""},
        HostFilesCase{"RelativeFromTheBaseFolderInTheOrderCacertKnownhostsIdentity",
                      "C:\\Proj\\.deploy\\default\\web.platform",
                      "identity='keys\\deploy_ed25519' knownhosts='known_hosts' cacert='ca.pem'",
                      " -cacert=\"C:\\Proj\\ca.pem\" -knownhosts=\"C:\\Proj\\known_hosts\""
                      " -identity=\"C:\\Proj\\keys\\deploy_ed25519\""},
        HostFilesCase{"OnlyTheOnesPresent", "/home/ci/proj/.deploy/live/web.platform", "knownhosts='ssh/hosts'",
                      " -knownhosts=\"/home/ci/proj/ssh/hosts\""},
        HostFilesCase{"AbsoluteAsTheyStand", "C:\\Proj\\.deploy\\default\\web.platform",
                      "cacert='D:\\ca\\root.pem' knownhosts='/etc/ssh/known' identity='\\\\srv\\keys\\id'",
                      " -cacert=\"D:\\ca\\root.pem\" -knownhosts=\"/etc/ssh/known\" -identity=\"\\\\srv\\keys\\id\""},
        HostFilesCase{"ABaseFolderWithDotDeployInItsName", "C:\\a.deploy\\p\\.deploy\\x.deploy\\web.platform",
                      "cacert='ca.pem'", " -cacert=\"C:\\a.deploy\\p\\ca.pem\""},
        // Only a separator ends the deployment's folder before the entry's name.
        HostFilesCase{"NoSeparatorBeforeTheNameNoBaseFolder", "C:\\P.deployQdQweb.platform",
                      "cacert='ca.pem'", " -cacert=\"ca.pem\""},
        HostFilesCase{"BackslashBeforeTheClosingQuoteDoubled", "C:\\Proj\\.deploy\\default\\web.platform",
                      "cacert='certs\\'", " -cacert=\"C:\\Proj\\certs\\\\\""}),
    [](const ::testing::TestParamInfo<HostFilesCase>& oInfo) { return std::string(oInfo.param.cName); });

// The XML parser turns &quot; into a real double quote, so the value read is a" -keep. Init
// accepts it, as it does not look at the characters; verification then refuses it and names the
// attribute.
TEST(FtpDeployHostFilesRefused, AFileThatNoQuotingCarriesIsNamed) {
    for (const char* cAttribute : {"cacert", "knownhosts", "identity"}) {
        test::RecordingPrinter oPrinter;
        FtpProbe oExecuter("C:\\P\\.deploy\\default\\w", test::platformEntry("<Deploy><Platform Name='w' Role='r'/></Deploy>"),
                           Document::parse(std::string("<Platform><Host Role='r' name='h' user='u' password='p' ") +
                                           cAttribute + "='a&quot; -keep'/></Platform>"),
                           oPrinter);
        ASSERT_TRUE(oExecuter.initMembersForParameter());
        EXPECT_FALSE(oExecuter.verifyMembersForParameter()) << cAttribute;
        EXPECT_EQ(oPrinter.all(), "Attribute " + std::string(cAttribute) +
                                      " holds a character that cannot be passed to the tool\r\n");
    }
}

// The name comes without a folder, so finding the program is left to whoever starts it.
TEST_F(FtpDeployMembers, NamesTheBareProgram) {
    EXPECT_EQ(_Executer.getExeFilePath(), "ftpdeploy.exe");
}

}  // namespace
}  // namespace rtq
