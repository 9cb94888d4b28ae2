/*
 * Checks how an executer takes its values from the deploy entry and the platform document, and
 * what it prints when a piece is missing. FtpDeployExecuter serves as the concrete class, opened
 * through ExecuterProbe so that the tests can call initMembersForParameter and read the members it
 * fills. The table cases pin the order of the checks: entry, role, Platform element, Host
 * elements, then a host of that role. The tests after it look at the copied values themselves, and
 * the last one at the way tool output reaches the printer.
 */
#include <gtest/gtest.h>

#include "ExecuterProbe.h"
#include "executers/FtpDeployExecuter.h"
#include "executers/MSDeployExecuter.h"

namespace rtq {
namespace {

using FtpProbe = test::ExecuterProbe<FtpDeployExecuter>;

// Names the role 'web' and the file 'web.platform', both of which come back in the expected
// messages.
const char* const kEntry = "<Deploy><Platform Name='web.platform' Role='web' Provider='ftpdeploy' path='/www' skip='App_Data'/></Deploy>";

struct InitCase {
    const char* cLabel;
    const char* cDeploy;  // nullptr: no platform entry at all
    const char* cPlatformFile;
    const char* cMessage;  // nullptr: success
};

// GoogleTest finds this by argument-dependent lookup and shows the label when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const InitCase& oCase, std::ostream* pOut) {
    *pOut << oCase.cLabel;
}

class InitMembers : public ::testing::TestWithParam<InitCase> {};

// Comparing the whole list of calls means that the message and its line end must arrive in one
// print call, and that no second message may follow.
TEST_P(InitMembers, WritesOneExactLineForTheFirstMissingPiece) {
    const InitCase& oCase = GetParam();
    test::RecordingPrinter oPrinter;
    // Without deploy text the executer gets an empty optional, which is the NoEntry case.
    std::optional<Element> oEntry = oCase.cDeploy ? test::platformEntry(oCase.cDeploy) : std::nullopt;
    FtpProbe oExecuter("src", oEntry, Document::parse(oCase.cPlatformFile), oPrinter);
    const bool bDone = oExecuter.initMembersForParameter();
    if (oCase.cMessage) {
        EXPECT_FALSE(bDone);
        EXPECT_EQ(oPrinter.aCalls, std::vector<std::string>{std::string(oCase.cMessage) + "\r\n"});
    } else {
        EXPECT_TRUE(bDone);
        EXPECT_TRUE(oPrinter.aCalls.empty());
    }
}

// Element and attribute names match in any letter case, but role values are compared exactly:
// 'Web' and 'web ' both fail against 'web'. An empty role is a value like any other, so it matches
// Role='' but not a host without the attribute. GoogleTest needs the labels to be unique and free
// of blanks, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Messages, InitMembers,
    ::testing::Values(
        InitCase{"NoEntry", nullptr, "<Platform><Host Role='web'/></Platform>",
                 "Platform node is missing in deploy file"},
        InitCase{"NoRole", "<Deploy><Platform Name='web.platform' path='p' skip='s'/></Deploy>",
                 "<Platform><Host Role='web'/></Platform>", "Attribute role is missing in deploy file"},
        InitCase{"OtherTopLevel", kEntry, "<Hosts><Host Role='web'/></Hosts>",
                 "Platform node is missing in 'web.platform' file"},
        InitCase{"NoHosts", kEntry, "<Platform><Server Role='web'/></Platform>",
                 "Hosts node is missing in 'web.platform' file"},
        InitCase{"NoRoleMatches", kEntry, "<Platform><Host Role='db'/><Host/></Platform>",
                 "No host for role 'web' found in 'web.platform' file."},
        InitCase{"CaseCounts", kEntry, "<Platform><Host Role='Web'/></Platform>",
                 "No host for role 'web' found in 'web.platform' file."},
        InitCase{"TrailingBlankCounts", kEntry, "<Platform><Host Role='web '/></Platform>",
                 "No host for role 'web' found in 'web.platform' file."},
        // An attribute named Host is the member, so there are no host elements.
        InitCase{"HostAttributeIsNoHost", kEntry, "<Platform Host='web'><Host Role='web'/></Platform>",
                 "Hosts node is missing in 'web.platform' file"},
        InitCase{"NamesInAnyLetterCase", kEntry, "<Platform><host role='db'/><HOST ROLE='web'/></Platform>", nullptr},
        InitCase{"OneHost", kEntry, "<Platform><Host Role='web'/></Platform>", nullptr},
        InitCase{"EmptyRoleMatchesEmpty", "<Deploy><Platform Name='n' Role=''/></Deploy>",
                 "<Platform><Host Role='x'/><Host Role=''/></Platform>", nullptr},
        InitCase{"EmptyRoleNeverMatchesAHostWithoutRole", "<Deploy><Platform Name='n' Role=''/></Deploy>",
                 "<Platform><Host/></Platform>", "No host for role '' found in 'n' file."}),
    [](const ::testing::TestParamInfo<InitCase>& oInfo) { return std::string(oInfo.param.cLabel); });

// Both the role and the Platform element are missing here, and only the role is reported, so the
// role check comes before the look at the document. Path and skip are filled although the call
// fails, and skip='' is kept as an empty value rather than none.
TEST(InitMembersCopy, ReadsPathAndSkipBeforeTheRoleCheck) {
    test::RecordingPrinter oPrinter;
    FtpProbe oExecuter("src", test::platformEntry("<Deploy><Platform Name='n' path='/p' skip=''/></Deploy>"),
                       Document::parse("<Other/>"), oPrinter);
    EXPECT_FALSE(oExecuter.initMembersForParameter());
    EXPECT_EQ(oExecuter._Path, "/p");
    EXPECT_EQ(oExecuter._Skip, "");
    EXPECT_EQ(oPrinter.all(), "Attribute role is missing in deploy file\r\n");
}

// The 'db' host is passed over, w1 is taken, and the later w2 must not overwrite any value. The
// empty password of w1 stays an empty value.
TEST(InitMembersCopy, TakesTheFirstHostOfTheRoleWithAllSixValues) {
    test::RecordingPrinter oPrinter;
    FtpProbe oExecuter(
        "src", test::platformEntry(kEntry),
        Document::parse("<Platform>"
                        "<Host Role='db' name='db1' user='x'/>"
                        "<Host Role='web' name='w1' port='8172' sitename='Shop' user='u1' password='' "
                        "requires-secure-connect='yes'/>"
                        "<Host Role='web' name='w2' port='1' sitename='S2' user='u2' password='p2'/>"
                        "</Platform>"),
        oPrinter);
    ASSERT_TRUE(oExecuter.initMembersForParameter());
    EXPECT_EQ(oExecuter._HostName, "w1");
    EXPECT_EQ(oExecuter._Port, "8172");
    EXPECT_EQ(oExecuter._SiteName, "Shop");
    EXPECT_EQ(oExecuter._User, "u1");
    EXPECT_EQ(oExecuter._Password, "");
    EXPECT_EQ(oExecuter._SecureConnect, "yes");
    EXPECT_EQ(oExecuter._Path, "/www");
    EXPECT_EQ(oExecuter._Skip, "App_Data");
    EXPECT_TRUE(oPrinter.aCalls.empty());
}

// Init succeeds with only a name, because it leaves the check for missing host values to
// verifyMembersForParameter. No value and an empty value must stay apart for that check to work.
TEST(InitMembersCopy, LeavesAbsentHostValuesWithoutValue) {
    test::RecordingPrinter oPrinter;
    FtpProbe oExecuter("src", test::platformEntry(kEntry),
                       Document::parse("<Platform><Host Role='web' name='w1'/></Platform>"), oPrinter);
    ASSERT_TRUE(oExecuter.initMembersForParameter());
    EXPECT_EQ(oExecuter._HostName, "w1");
    EXPECT_EQ(oExecuter._Port, std::nullopt);
    EXPECT_EQ(oExecuter._SiteName, std::nullopt);
    EXPECT_EQ(oExecuter._User, std::nullopt);
    EXPECT_EQ(oExecuter._Password, std::nullopt);
    EXPECT_EQ(oExecuter._SecureConnect, std::nullopt);
}

TEST(DeployExecuterOutput, ForwardsEveryChunkToThePrinterUnchanged) {
    test::RecordingPrinter oPrinter;
    FtpProbe oExecuter("src", test::platformEntry(kEntry), Document::parse("<Platform/>"), oPrinter);
    // The explicit length keeps the zero byte inside the chunk; taken as a C string it would end
    // after 'a'.
    oExecuter._OnOutput(std::string_view("a\0b", 3));
    // Both ways to the callback lead to the same printer, and the two chunks stay two separate
    // calls in order.
    oExecuter.getOnOutput()("\r\n");
    EXPECT_EQ(oPrinter.aCalls, (std::vector<std::string>{std::string("a\0b", 3), "\r\n"}));
}

}  // namespace
}  // namespace rtq
