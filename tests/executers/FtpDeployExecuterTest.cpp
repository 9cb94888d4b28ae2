#include <gtest/gtest.h>

#include "ExecuterProbe.h"
#include "executers/FtpDeployExecuter.h"

namespace rtq {
namespace {

using FtpProbe = test::ExecuterProbe<FtpDeployExecuter>;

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

TEST_F(FtpDeployMembers, NeedsNeitherSiteNamePortNorSecureConnect) {
    ASSERT_FALSE(_Executer._SiteName.has_value());
    ASSERT_FALSE(_Executer._Port.has_value());
    ASSERT_FALSE(_Executer._SecureConnect.has_value());
    EXPECT_TRUE(_Executer.verifyMembersForParameter());
}

TEST_F(FtpDeployMembers, AnEmptyPasswordStandsDirectlyBeforeTheSkip) {
    _Executer._Password = "";
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    EXPECT_NE(_Executer.createParameters().find(" -Password= -skip:directory=\"App_Data\""), Text::npos);
}

TEST_F(FtpDeployMembers, ReportsOnlyTheFirstMissingHostValue) {
    struct Case {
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

TEST_F(FtpDeployMembers, LeavesBackslashesInUnquotedValuesAlone) {
    _Executer._User = "DOMAIN\\deployer";
    _Executer._Password = "ends\\";
    EXPECT_NE(_Executer.createParameters().find(" -UserName=DOMAIN\\deployer -Password=ends\\ -skip"), Text::npos);
}

TEST_F(FtpDeployMembers, AMissingPathOrSkipIsPassedEmpty) {
    _Executer._Path = std::nullopt;
    _Executer._Skip = std::nullopt;
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    EXPECT_EQ(_Executer.createParameters(),
              " -source=\"C:\\Build\\Shop\\publish\" -dest=\"\" -Host=ftp01 -UserName=deployer -Password=s3cret "
              "-skip:directory=\"\"");
}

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
        oExecuter._HostName = "h";
        oExecuter._User = "u";
        oExecuter._Password = "p";
        oExecuter._Path = "/";
        oExecuter._Skip = "";
        oExecuter.*oCase.pMember = oCase.cValue;
        EXPECT_FALSE(oExecuter.verifyMembersForParameter()) << oCase.cValue;
        EXPECT_EQ(oPrinter.all(), "Attribute " + std::string(oCase.cAttribute) +
                                      " holds a character that cannot be passed to the tool\r\n");
    }
}

TEST_F(FtpDeployMembers, NamesTheBareProgram) {
    EXPECT_EQ(_Executer.getExeFilePath(), "ftpdeploy.exe");
}

}  // namespace
}  // namespace rtq
