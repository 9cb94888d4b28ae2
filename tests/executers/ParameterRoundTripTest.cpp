// The parameter strings read back by the standard Windows rules, as the
// tools read them: every value either returns whole in its own argument or
// is refused before anything starts.
#include <gtest/gtest.h>

#include "ExecuterProbe.h"
#include "executers/FtpDeployExecuter.h"
#include "executers/MSDeployExecuter.h"
#include "runner/WindowsArguments.h"

namespace rtq {
namespace {

// Each value probes a spot where quoting can fail: blanks, backslashes at the end (one before a
// closing quote would escape that quote), the empty string, UTF-8 bytes, shell signs, quotes and
// control characters.
const std::vector<std::string> kValues = {
    "plain", "with blank", "  leading and trailing  ", "trail\\", "trail\\\\", "mid\\dle", "\\\\server\\share\\",
    "", "\xc3\xbcnic\xc3\xb6" "de", "a'b", "%PATH% & | < > ^", "quote\"x", "\"", "tab\there", "line\nbreak",
    "\\\"", "ends with blank \\",
};

// The expected verdict, worked out apart from the executers: control characters and double quotes
// must be refused, and single quotes too where the tool puts the value in single quotes.
// Backslashes and the empty string count as representable, so refusing them fails the tests.
bool representable(const std::string& cValue, bool bSingleQuoted = false) {
    for (char c : cValue) {
        // The cast matters where char is signed: the byte 0xC3 of a UTF-8 letter would be negative
        // there, fall below 0x20 and count as a control character.
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || (bSingleQuoted && c == '\'')) {
            return false;
        }
    }
    return true;
}

using FtpProbe = test::ExecuterProbe<FtpDeployExecuter>;
using MSProbe = test::ExecuterProbe<MSDeployExecuter>;

// Puts each value into one member at a time while the others keep plain defaults, so a failure
// points to a single argument. The verdict must agree with representable() in both directions, and
// a refusal must print exactly one message.
TEST(FtpParameters, EveryValueComesBackWholeOrIsRefused) {
    const std::vector<MaybeText FtpProbe::*> aMembers = {&FtpProbe::_Path, &FtpProbe::_HostName, &FtpProbe::_User,
                                                         &FtpProbe::_Password, &FtpProbe::_Skip};
    // Runs one step past the last member on purpose: in that round, number 5, the value goes in as
    // the source path, which is passed to the constructor and not set through a member pointer.
    for (std::size_t nMember = 0; nMember <= aMembers.size(); ++nMember) {
        for (const std::string& cValue : kValues) {
            test::RecordingPrinter oPrinter;
            const std::string cSource = nMember == aMembers.size() ? cValue : "C:\\src";
            FtpProbe oExecuter(cSource, std::nullopt, Document::parse("<Platform/>"), oPrinter);
            oExecuter._Path = "/www";
            oExecuter._HostName = "ftp01";
            oExecuter._User = "deployer";
            oExecuter._Password = "pw";
            oExecuter._Skip = "App_Data";
            if (nMember < aMembers.size()) {
                oExecuter.*aMembers[nMember] = cValue;
            }
            if (!oExecuter.verifyMembersForParameter()) {
                EXPECT_FALSE(representable(cValue)) << "refused: [" << cValue << "]";
                EXPECT_EQ(oPrinter.aCalls.size(), 1u);
                continue;
            }
            EXPECT_TRUE(representable(cValue)) << "passed: [" << cValue << "]";
            // Comparing the whole list also catches a value that spills into a neighbour: if "with
            // blank" lost its quoting, split() would return seven arguments instead of six.
            EXPECT_EQ(WindowsArguments::split(oExecuter.createParameters()),
                      (std::vector<std::string>{
                          "-source=" + oExecuter._SourcePath,
                          "-dest=" + *oExecuter._Path,
                          "-Host=" + *oExecuter._HostName,
                          "-UserName=" + *oExecuter._User,
                          "-Password=" + *oExecuter._Password,
                          "-skip:directory=" + *oExecuter._Skip,
                      }))
                << "[" << cValue << "] in " << oExecuter.createParameters();
        }
    }
}

TEST(MSDeployParameters, EveryValueComesBackWholeOrIsRefused) {
    // User name and password stand in single quotes that Web Deploy reads
    // itself; a blank there would split the argument, so their round trip
    // is checked with values without blanks.
    const std::vector<MaybeText MSProbe::*> aMembers = {&MSProbe::_Path,     &MSProbe::_Skip, &MSProbe::_SiteName,
                                                        &MSProbe::_HostName, &MSProbe::_Port, &MSProbe::_User,
                                                        &MSProbe::_Password};
    for (std::size_t nMember = 0; nMember <= aMembers.size(); ++nMember) {
        // These are the positions of _User and _Password in aMembers, so reordering that list
        // means changing the numbers here. For these two, "a'b" must be refused, while the same
        // text in _Path must pass.
        const bool bSingleQuoted = nMember == 5 || nMember == 6;
        for (const std::string& cValue : kValues) {
            test::RecordingPrinter oPrinter;
            const std::string cSource = nMember == aMembers.size() ? cValue : "C:\\src";
            MSProbe oExecuter(cSource, std::nullopt, Document::parse("<Platform/>"), oPrinter);
            oExecuter._Path = "app";
            oExecuter._Skip = "App_Data";
            oExecuter._SiteName = "Shop";
            oExecuter._HostName = "web01";
            oExecuter._Port = "8172";
            oExecuter._User = "deployer";
            oExecuter._Password = "pw";
            oExecuter._SecureConnect = "yes";
            if (nMember < aMembers.size()) {
                oExecuter.*aMembers[nMember] = cValue;
            }
            if (!oExecuter.verifyMembersForParameter()) {
                EXPECT_FALSE(representable(cValue, bSingleQuoted)) << "refused: [" << cValue << "]";
                continue;
            }
            EXPECT_TRUE(representable(cValue, bSingleQuoted)) << "passed: [" << cValue << "]";
            // Skipped only after the verdict has been checked, so "with blank" as a password must
            // still be accepted; just the comparison of the split arguments is left out.
            if (bSingleQuoted && (cValue.find(' ') != std::string::npos || cValue.find('\t') != std::string::npos)) {
                continue;
            }
            // The site name shows up twice in the destination argument, in the content path and in
            // the query of the address, so a value tried in _SiteName has to survive in both
            // places.
            const std::string cSite = *oExecuter._SiteName;
            EXPECT_EQ(WindowsArguments::split(oExecuter.createParameters()),
                      (std::vector<std::string>{
                          "-verb:sync",
                          "-source:contentPath=" + oExecuter._SourcePath,
                          "-dest:contentPath=" + cSite + "/" + *oExecuter._Path + ",computerName=https://" +
                              *oExecuter._HostName + ":" + *oExecuter._Port + "/msdeploy.axd?site=" + cSite +
                              ",UserName='" + *oExecuter._User + "',Password='" + *oExecuter._Password +
                              "',AuthType='Basic'",
                          "-skip:directory=" + *oExecuter._Skip,
                      }))
                << "[" << cValue << "] in " << oExecuter.createParameters();
        }
    }
}

}  // namespace
}  // namespace rtq
