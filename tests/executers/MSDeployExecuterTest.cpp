/*
 * Pins the command line built for msdeploy, the checks on its values, and the registry lookup that
 * finds the program. The tests set the members directly, then verifyMembersForParameter decides
 * whether the values may be used and createParameters joins them. For the program's path the
 * Windows registry functions are swapped for a recording table, so that arguments, call order and
 * the closing of the key can be checked. That table keeps its state in static members, which the
 * tests set before they call getExeFilePath.
 */
#include <gtest/gtest.h>

#include <map>

#include "ExecuterProbe.h"
#include "executers/Advapi32.h"
#include "executers/MSDeployExecuter.h"

namespace rtq {
namespace {

using MSProbe = test::ExecuterProbe<MSDeployExecuter>;

// An executer whose members the test sets one by one, as the descriptors
// would have.
class MSDeployMembers : public ::testing::Test {
protected:
    // All eight values are filled, since this executer demands each of them. Secure connect is
    // "no", so the expected command lines end in -allowUntrusted unless a test changes it.
    MSDeployMembers() : _Executer("C:\\Build\\Shop\\publish", std::nullopt, Document::parse("<Platform/>"), _Printer) {
        _Executer._Path = "app";
        _Executer._Skip = "App_Data";
        _Executer._SiteName = "Shop";
        _Executer._HostName = "web01";
        _Executer._Port = "443";
        _Executer._User = "deployer";
        _Executer._Password = "s3cret";
        _Executer._SecureConnect = "no";
    }

    // Declared before _Executer because it is handed to that member's constructor.
    test::RecordingPrinter _Printer;
    MSProbe _Executer;
};

// The site name appears twice: as the start of the content path, Shop/app, and in the query of the
// computer name. User and password stand in single quotes, the other values in double quotes.
TEST_F(MSDeployMembers, BuildsTheWorkedExampleByteForByte) {
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    EXPECT_EQ(_Executer.createParameters(),
              " -verb:sync -source:contentPath=\"C:\\Build\\Shop\\publish\" "
              "-dest:contentPath=\"Shop/app\",computerName=\"https://web01:443/msdeploy.axd?site=Shop\","
              "UserName='deployer',Password='s3cret',AuthType='Basic' -skip:directory=\"App_Data\" -allowUntrusted");
    EXPECT_TRUE(_Printer.aCalls.empty());
}

// Only the word yes counts, after blanks, tabs and line ends around it are dropped and letter case
// is ignored. Anything else, an empty value included, adds -allowUntrusted.
TEST_F(MSDeployMembers, YesInAnyCaseWithBlanksAroundDropsTheTrustFlag) {
    const std::string cWithoutFlag =
        " -verb:sync -source:contentPath=\"C:\\Build\\Shop\\publish\" "
        "-dest:contentPath=\"Shop/app\",computerName=\"https://web01:443/msdeploy.axd?site=Shop\","
        "UserName='deployer',Password='s3cret',AuthType='Basic' -skip:directory=\"App_Data\"";
    struct Case {
        const char* cValue;
        bool bChecked;
    };
    // The near misses guard against a loose comparison: a blank inside, one letter more, one
    // letter less. The last value starts with the two UTF-8 bytes of an accented y; its literal is
    // split because the e would otherwise be read as a further hex digit.
    const Case aCases[] = {
        {"yes", true},  {"Yes", true},   {"YES", true},    {"yEs", true},  {" yes ", true}, {"\tYES\r\n", true},
        {"yes ", true}, {"true", false}, {"", false},      {"no", false},  {"y es", false}, {"yess", false},
        {"  ", false},  {"ye", false},   {"\xC3\xBD" "es", false},
    };
    for (const Case& oCase : aCases) {
        // The same executer is used for all the cases, so createParameters has to read the member
        // anew on each call.
        _Executer._SecureConnect = oCase.cValue;
        EXPECT_EQ(_Executer.createParameters(), cWithoutFlag + (oCase.bChecked ? "" : " -allowUntrusted"))
            << "'" << oCase.cValue << "'";
    }
}

// Empty is not missing: verification passes, and the slash between site and path is written even
// when both sides are empty, which leaves "/" as the content path.
TEST_F(MSDeployMembers, EmptyValuesPassAndEmptySiteAndPathGiveASlash) {
    _Executer._SiteName = "";
    _Executer._Path = "";
    _Executer._Skip = "";
    _Executer._Password = "";
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    const Text cParameters = _Executer.createParameters();
    EXPECT_NE(cParameters.find(" -dest:contentPath=\"/\",computerName=\"https://web01:443/msdeploy.axd?site=\","),
              Text::npos);
    EXPECT_NE(cParameters.find("Password='',AuthType='Basic' -skip:directory=\"\" -allowUntrusted"), Text::npos);
}

// Site and path are joined by a slash without looking at the path, so /app after Shop gives
// Shop//app.
TEST_F(MSDeployMembers, APathWithALeadingSlashGivesTwoSlashes) {
    _Executer._Path = "/app";
    EXPECT_NE(_Executer.createParameters().find("contentPath=\"Shop//app\""), Text::npos);
}

// The table follows the order of the checks: path, skip, sitename, name, port, user, password,
// requires-secure-connect. Some cases clear a later value as well, to show that only the earlier
// one is reported.
TEST_F(MSDeployMembers, ReportsOnlyTheFirstMissingValueInTableOrder) {
    struct Case {
        std::vector<MaybeText MSProbe::*> aMissing;
        const char* cMessage;
    };
    const Case aCases[] = {
        {{&MSProbe::_Path}, "Attribute path is missing in platform node"},
        {{&MSProbe::_Skip, &MSProbe::_Port}, "Attribute skip is missing in platform node"},
        {{&MSProbe::_SiteName, &MSProbe::_SecureConnect}, "Attribute sitename is missing in host node"},
        {{&MSProbe::_HostName}, "Attribute name is missing in host node"},
        {{&MSProbe::_Port, &MSProbe::_User}, "Attribute port is missing in host node"},
        {{&MSProbe::_User, &MSProbe::_Password}, "Attribute user is missing in host node"},
        {{&MSProbe::_Password}, "Attribute passord is missing in host node"},
        {{&MSProbe::_SecureConnect}, "Attribute requires-secure-connect is missing in host node"},
    };
    for (const Case& oCase : aCases) {
        test::RecordingPrinter oPrinter;
        MSProbe oExecuter("src", std::nullopt, Document::parse("<Platform/>"), oPrinter);
        // Every member gets a value first, so that the ones cleared next are the only ones
        // missing.
        for (MaybeText MSProbe::*pMember : {&MSProbe::_Path, &MSProbe::_Skip, &MSProbe::_SiteName, &MSProbe::_HostName,
                                            &MSProbe::_Port, &MSProbe::_User, &MSProbe::_Password,
                                            &MSProbe::_SecureConnect}) {
            oExecuter.*pMember = "v";
        }
        for (MaybeText MSProbe::*pMember : oCase.aMissing) {
            oExecuter.*pMember = std::nullopt;
        }
        EXPECT_FALSE(oExecuter.verifyMembersForParameter());
        EXPECT_EQ(oPrinter.aCalls, std::vector<std::string>{std::string(oCase.cMessage) + "\r\n"});
    }
}

TEST_F(MSDeployMembers, DoublesBackslashesThatWouldEscapeAClosingQuote) {
    _Executer._SourcePath = "C:\\out\\";
    _Executer._Path = "app\\\\";
    _Executer._Skip = "App_Data\\";
    _Executer._SiteName = "Shop\\";
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    EXPECT_EQ(_Executer.createParameters(),
              " -verb:sync -source:contentPath=\"C:\\out\\\\\" "
              "-dest:contentPath=\"Shop\\/app\\\\\\\\\",computerName=\"https://web01:443/msdeploy.axd?site=Shop\\\\\","
              "UserName='deployer',Password='s3cret',AuthType='Basic' -skip:directory=\"App_Data\\\\\" -allowUntrusted");
}

// Double quotes and control characters, tab included, are refused. For user and password a single
// quote is refused as well, since these two stand inside single quotes and it would end them
// early.
TEST_F(MSDeployMembers, RefusesValuesThatWouldChangeTheCommandLine) {
    struct Case {
        MaybeText MSProbe::*pMember;
        const char* cValue;
        const char* cMessage;
    };
    const Case aCases[] = {
        {&MSProbe::_SiteName, "Shop\" -preSync:runCommand=\"calc", "Attribute sitename holds a character that cannot be passed to the tool"},
        {&MSProbe::_Path, "a\"b", "Attribute path holds a character that cannot be passed to the tool"},
        {&MSProbe::_Skip, "x\ny", "Attribute skip holds a character that cannot be passed to the tool"},
        {&MSProbe::_HostName, "web\r01", "Attribute name holds a character that cannot be passed to the tool"},
        {&MSProbe::_Port, "44\"3", "Attribute port holds a character that cannot be passed to the tool"},
        {&MSProbe::_User, "o'neil", "Attribute user holds a character that cannot be passed to the tool"},
        {&MSProbe::_Password, "it's", "Attribute password holds a character that cannot be passed to the tool"},
        {&MSProbe::_Password, "p\"w", "Attribute password holds a character that cannot be passed to the tool"},
        {&MSProbe::_Password, "tab\there", "Attribute password holds a character that cannot be passed to the tool"},
    };
    for (const Case& oCase : aCases) {
        test::RecordingPrinter oPrinter;
        MSProbe oExecuter("src", std::nullopt, Document::parse("<Platform/>"), oPrinter);
        oExecuter._Path = "app";
        oExecuter._Skip = "s";
        oExecuter._SiteName = "Shop";
        oExecuter._HostName = "web01";
        oExecuter._Port = "443";
        oExecuter._User = "deployer";
        oExecuter._Password = "pw";
        oExecuter._SecureConnect = "yes";
        // Replaces one valid value, so the message can only come from this member.
        oExecuter.*oCase.pMember = oCase.cValue;
        EXPECT_FALSE(oExecuter.verifyMembersForParameter()) << oCase.cValue;
        EXPECT_EQ(oPrinter.aCalls, std::vector<std::string>{std::string(oCase.cMessage) + "\r\n"});
        // The refused value itself is never shown.
        EXPECT_EQ(oPrinter.all().find(oCase.cValue), std::string::npos);
    }
}

// The source path is no attribute of a descriptor, so its message has a wording of its own.
TEST_F(MSDeployMembers, RefusesASourcePathWithAQuote) {
    _Executer._SourcePath = "C:\\a\"b";
    EXPECT_FALSE(_Executer.verifyMembersForParameter());
    EXPECT_EQ(_Printer.all(), "Source path holds a character that cannot be passed to the tool\r\n");
}

// The single quotes already hold a blank together, so no further quoting is added, unlike in the
// ftpdeploy command line.
TEST_F(MSDeployMembers, LetsBlanksStandInsideTheSingleQuotedPieces) {
    _Executer._User = "domain user";
    _Executer._Password = "pass phrase";
    ASSERT_TRUE(_Executer.verifyMembersForParameter());
    EXPECT_NE(_Executer.createParameters().find("UserName='domain user',Password='pass phrase',"), Text::npos);
}

// A registry whose calls are recorded and whose answers the test chooses.
struct RecordedRegistry {
    // One record serves all three functions. For an open call nSizeIn holds the key variable as it
    // came in; for a query it holds the buffer size, and nOptions is 1 when the reserved pointer
    // was not null.
    struct Call {
        std::string cFunction;
        Advapi32::Key hKey;
        std::string cText;
        std::uint32_t nOptions;
        std::uint32_t nAccess;
        std::uint32_t nSizeIn;
        bool bSpaces;
    };
    // Static because the table takes plain function pointers, and a lambda that converts to one
    // cannot capture anything. The values therefore outlive a test, and each test has to set the
    // results it depends on.
    static inline std::vector<Call> aCalls;
    static inline std::int32_t nOpenResult = 0;
    static inline std::int32_t nQueryResult = 0;
    static inline std::string cStored;

    // Clears the recorded calls but not the chosen results.
    static Advapi32 table() {
        aCalls.clear();
        Advapi32 oApi{};
        oApi.RegOpenKeyExA = [](Advapi32::Key hKey, const char* cSubKey, std::uint32_t nOptions, std::uint32_t nAccess,
                                Advapi32::Key* phResult) -> std::int32_t {
            aCalls.push_back({"open", hKey, cSubKey, nOptions, nAccess, *phResult, false});
            // The handle 77 is handed out on success only, so finding it in the later calls proves
            // that they use the key that was opened.
            if (nOpenResult == 0) {
                *phResult = 77;
            }
            return nOpenResult;
        };
        oApi.RegQueryValueExA = [](Advapi32::Key hKey, const char* cName, std::uint32_t* pReserved, std::uint32_t*,
                                   unsigned char* pData, std::uint32_t* pSize) -> std::int32_t {
            // Looks at the buffer before it is filled, to record whether the caller had set it to
            // blanks.
            bool bSpaces = std::all_of(pData, pData + *pSize, [](unsigned char c) { return c == ' '; });
            aCalls.push_back({"query", hKey, cName, pReserved ? 1u : 0u, 0, *pSize, bSpaces});
            // Nothing limits the copy, so cStored must not be longer than the caller's buffer. The
            // size is set to the stored length, as the real function does.
            if (nQueryResult == 0) {
                std::copy(cStored.begin(), cStored.end(), pData);
                *pSize = static_cast<std::uint32_t>(cStored.size());
            }
            return nQueryResult;
        };
        oApi.RegCloseKey = [](Advapi32::Key hKey) -> std::int32_t {
            aCalls.push_back({"close", hKey, "", 0, 0, 0, false});
            return 0;
        };
        return oApi;
    }
};

TEST(MSDeployExePath, ReadsInstallPathWithTheExactArguments) {
    const Advapi32 oApi = RecordedRegistry::table();
    // Puts the recording table in place for the length of the test. The table is declared first
    // and so outlives this object.
    ScopedAdvapi32 oScope(oApi);
    RecordedRegistry::nOpenResult = 0;
    RecordedRegistry::nQueryResult = 0;
    // 14 characters of path and the closing zero byte make 15, as the registry counts the
    // terminator in a string's size. The expected path shows that the zero must be dropped before
    // msdeploy.exe is appended.
    RecordedRegistry::cStored = std::string("C:\\Web Deploy\\\0", 15);
    test::RecordingPrinter oPrinter;
    MSProbe oExecuter("src", std::nullopt, Document::parse("<Platform/>"), oPrinter);
    EXPECT_EQ(oExecuter.getExeFilePath(), "C:\\Web Deploy\\msdeploy.exe");
    const auto& aCalls = RecordedRegistry::aCalls;
    // An assert, as the lines below index the list and need all three calls: open, query, close.
    ASSERT_EQ(aCalls.size(), 3u);
    EXPECT_EQ(aCalls[0].cFunction, "open");
    // This is the value of HKEY_LOCAL_MACHINE, and the access right 1 below is KEY_QUERY_VALUE,
    // the least that reading a value needs.
    EXPECT_EQ(aCalls[0].hKey, 0x80000002u);
    EXPECT_EQ(aCalls[0].cText, "SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3");
    EXPECT_EQ(aCalls[0].nOptions, 0u);
    EXPECT_EQ(aCalls[0].nAccess, 1u);
    EXPECT_EQ(aCalls[0].nSizeIn, 0u) << "the key variable starts at 0";
    EXPECT_EQ(aCalls[1].cFunction, "query");
    EXPECT_EQ(aCalls[1].hKey, 77u);
    EXPECT_EQ(aCalls[1].cText, "InstallPath");
    EXPECT_EQ(aCalls[1].nOptions, 0u) << "reserved must be null";
    EXPECT_EQ(aCalls[1].nSizeIn, 1024u);
    EXPECT_TRUE(aCalls[1].bSpaces);
    EXPECT_EQ(aCalls[2].cFunction, "close");
    EXPECT_EQ(aCalls[2].hKey, 77u);
    EXPECT_TRUE(oPrinter.aCalls.empty());
}

// A failed lookup gives no value and prints nothing. The key has to be closed exactly when it was
// opened, whatever the query returned.
TEST(MSDeployExePath, FailuresGiveNoValueAndCloseAnOpenedKey) {
    const Advapi32 oApi = RecordedRegistry::table();
    ScopedAdvapi32 oScope(oApi);
    test::RecordingPrinter oPrinter;
    MSProbe oExecuter("src", std::nullopt, Document::parse("<Platform/>"), oPrinter);

    RecordedRegistry::aCalls.clear();
    // The query is not reached after this, so its result needs no setting here.
    RecordedRegistry::nOpenResult = 2;
    EXPECT_EQ(oExecuter.getExeFilePath(), std::nullopt);
    ASSERT_EQ(RecordedRegistry::aCalls.size(), 1u) << "nothing to close after a failed open";

    // Windows uses these codes for a missing value, a buffer that is too small and denied access;
    // all of them must end the same way.
    for (std::int32_t nQuery : {2, 234, 5}) {
        RecordedRegistry::aCalls.clear();
        // Set back to success, as the failed open above left 2 in the static member.
        RecordedRegistry::nOpenResult = 0;
        RecordedRegistry::nQueryResult = nQuery;
        EXPECT_EQ(oExecuter.getExeFilePath(), std::nullopt);
        // Three calls mean that the close still follows a failed query; without it each failure
        // would leave a key open.
        ASSERT_EQ(RecordedRegistry::aCalls.size(), 3u);
        EXPECT_EQ(RecordedRegistry::aCalls[2].cFunction, "close");
    }
    EXPECT_TRUE(oPrinter.aCalls.empty());
}

}  // namespace
}  // namespace rtq
