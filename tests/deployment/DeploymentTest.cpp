// Whole deployments: descriptor files on disk, the real executers and
// runner, and stand-in tools that record how they were started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "DeploymentFixture.h"
#include "WebDeployInstall.h"
#include "provider/DeployProvider.h"
#include "support/RecordingPrinter.h"

namespace rtq {
namespace {

using test::Deployment;
using test::ProgramRun;
using test::StandInStart;

const std::string kSecret = "hunter2 secret";
using test::kFtpPlatform;

// The stand-in as the launcher found it: the note names the program that ran.
std::string ranTool() {
    return "ftpdeploy" + std::filesystem::path(RTQ_STANDIN_TOOL).extension().string();
}

TEST_F(Deployment, PublishesAnFtpPlatformThroughRtqDeploy) {
    // The project Shop.Project reads shop.deploy: the part before the dot, in lower case. The
    // mixed case of FTPDeploy shows that the Provider is matched without regard to case.
    write("shop.deploy",
          "<Deploy><Platform Name='web.platform' Role='web' Provider='FTPDeploy' path='/www' skip='App_Data'/></Deploy>");
    write("web.platform", kFtpPlatform);
    ProgramRun oRun = rtqDeploy({"RTQ_STANDIN_OUTPUT=sent 3 files\n", "RTQ_STANDIN_ERROR=warn\n"});
    EXPECT_EQ(oRun.nExitCode, 0) << oRun.cError;
    // The tool's error output reaches the printer together with its normal output, and a line
    // break is added after it ends, even though the text already ended in one. rtq-deploy's own
    // error stream holds just the closing line.
    EXPECT_EQ(oRun.cOutput, loadLine("web.platform") + "sent 3 files\nwarn\n\r\n");
    EXPECT_EQ(oRun.cError, "rtq-deploy: deployment succeeded\n");

    std::vector<StandInStart> aStarts = starts();
    ASSERT_EQ(aStarts.size(), 1u);
    // Nine characters cover ftpdeploy and leave out an extension that differs between platforms.
    EXPECT_EQ(aStarts[0].cTool.substr(0, 9), "ftpdeploy");
    // These are the arguments as the tool receives them, with the quotes gone: the password keeps
    // its space and still is one argument.
    EXPECT_EQ(aStarts[0].aArguments, (std::vector<std::string>{
                                         "-source=" + sourcePath("web.platform"),
                                         "-dest=/www",
                                         "-Host=ftp01:2121",
                                         "-UserName=deployer",
                                         "-Password=" + kSecret,
                                         "-skip:directory=App_Data",
                                     }));
    // Where the system keeps the raw command line: the quoted program, then
    // the parameter string byte for byte.
    if (aStarts[0].cRawCommandLine) {
        // Host and user name go unquoted, while the source, destination, password and skip values
        // are quoted. A change in quoting can leave the parsed arguments equal and still fail
        // here.
        EXPECT_EQ(*aStarts[0].cRawCommandLine,
                  "\"ftpdeploy.exe\" -source=\"" + sourcePath("web.platform") +
                      "\" -dest=\"/www\" -Host=ftp01:2121 -UserName=deployer -Password=\"hunter2 secret\" "
                      "-skip:directory=\"App_Data\"");
    }
}

TEST_F(Deployment, AToolFailingFailsTheDeploymentAndStopsLaterTools) {
    // A named deployment puts its name between project and extension, here shop.Live.deploy, and
    // also replaces "default" in the folder that the source path points to.
    write("shop.Live.deploy",
          "<Deploy><Platform Name='one' Role='web' Provider='ftpdeploy'/><Platform Name='two' Role='web' "
          "Provider='ftpdeploy'/></Deploy>");
    write("one", kFtpPlatform);
    write("two", kFtpPlatform);
    ProgramRun oRun = rtqDeploy({"RTQ_STANDIN_OUTPUT=refused", "RTQ_STANDIN_EXIT=1"}, "Live");
    EXPECT_EQ(oRun.nExitCode, 1);
    // After one has failed, two is still loaded and prints its line, but its tool is not started.
    // The report stays with the platform that failed first.
    EXPECT_EQ(oRun.cOutput, loadLine("one") + "refused\r\n" + loadLine("two"));
    EXPECT_EQ(oRun.cError, "rtq-deploy: deployment failed: one: " + ranTool() + " exited with status 1\n");
    std::vector<StandInStart> aStarts = starts();
    ASSERT_EQ(aStarts.size(), 1u);
    EXPECT_EQ(aStarts[0].aArguments.front(), "-source=" + sourcePath("one", "Live"));
}

// A descriptor mistake that ends a platform before its tool starts. With a cMessage, that text is
// both printed and reported, and cReason is not read; without one, the output stops after the load
// line and cReason must hold the report.
struct MessageCase {
    const char* cLabel;
    const char* cDeployPlatform;  // the Platform element of the deploy file
    const char* cPlatformFile;
    const char* cMessage;  // nullptr: the executer ends without a word
    // The failure report after the platform's Name: the message, unless
    // given here.
    std::string cReason = "";
};

// GoogleTest finds this by its name in the namespace of the type and prints the label for a
// failing case instead of the raw bytes of the struct.
void PrintTo(const MessageCase& oCase, std::ostream* pOut) {
    *pOut << oCase.cLabel;
}

// Each case gets a fresh fixture, so the files and the log of one row cannot affect another.
class DeploymentMessage : public Deployment, public ::testing::WithParamInterface<MessageCase> {};

// Runs the case three times: once here through rtq-deploy, then once each way inside
// expectFailure. The log is checked again at the end because those later runs could also have
// started a tool.
TEST_P(DeploymentMessage, StopsThePlatformWithItsLineAndStartsNoTool) {
    const MessageCase& oCase = GetParam();
    write("shop.deploy", std::string("<Deploy>") + oCase.cDeployPlatform + "</Deploy>");
    write("p.platform", oCase.cPlatformFile);
    ProgramRun oRun = rtqDeploy({});
    EXPECT_EQ(oRun.nExitCode, 1);
    std::string cExpected = loadLine("p.platform");
    if (oCase.cMessage) {
        cExpected += std::string(oCase.cMessage) + "\r\n";
    }
    EXPECT_EQ(oRun.cOutput, cExpected);
    // expectFailure looks for host values in the error stream alone, so the printed output is
    // checked here. Several rows carry this password just so that there is something to find.
    EXPECT_EQ(oRun.cOutput.find("hunter2"), std::string::npos);
    EXPECT_TRUE(starts().empty());
    expectFailure(cExpected, "p.platform: " + (oCase.cMessage ? std::string(oCase.cMessage) : oCase.cReason));
    EXPECT_TRUE(starts().empty());
}

// Complete in itself, so a row that uses it can fail through its platform file alone.
const char* const kFtpEntry = "<Platform Name='p.platform' Role='web' Provider='ftpdeploy' path='/' skip=''/>";

// Each row breaks one thing. Texts are compared byte for byte, so a changed message must be
// changed here too. Role values are matched by case: a host for 'Web' does not serve 'web'. The
// entities &quot; and &#10; become a double quote and a line break, which the executer refuses to
// pass on. An unknown or absent Provider falls to Web Deploy, and the report quotes the value if
// there is one. The labels become test names, so they must be unique and hold letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Executers, DeploymentMessage,
    ::testing::Values(
        MessageCase{"NoRole", "<Platform Name='p.platform' Provider='ftpdeploy'/>", kFtpPlatform,
                    "Attribute role is missing in deploy file"},
        MessageCase{"NoPlatformNode", kFtpEntry, "<Hosts><Host Role='web'/></Hosts>",
                    "Platform node is missing in 'p.platform' file"},
        MessageCase{"NoHosts", kFtpEntry, "<Platform/>", "Hosts node is missing in 'p.platform' file"},
        MessageCase{"NoHostForRole", kFtpEntry, "<Platform><Host Role='Web' password='hunter2'/></Platform>",
                    "No host for role 'web' found in 'p.platform' file."},
        MessageCase{"FtpNoName", kFtpEntry, "<Platform><Host Role='web' password='hunter2'/></Platform>",
                    "Attribute name is missing in host node"},
        MessageCase{"FtpNoUser", kFtpEntry, "<Platform><Host Role='web' name='h' password='hunter2'/></Platform>",
                    "Attribute user is missing in host node"},
        MessageCase{"FtpNoPassword", kFtpEntry, "<Platform><Host Role='web' name='h' user='u'/></Platform>",
                    "Attribute passord is missing in host node"},
        MessageCase{"FtpPasswordWithQuote", kFtpEntry,
                    "<Platform><Host Role='web' name='h' user='u' password='hunter2&quot; -x'/></Platform>",
                    "Attribute password holds a character that cannot be passed to the tool"},
        MessageCase{"FtpPathWithLineBreak",
                    "<Platform Name='p.platform' Role='web' Provider='ftpdeploy' path='/a&#10;b'/>", kFtpPlatform,
                    "Attribute path holds a character that cannot be passed to the tool"},
        // Without Web Deploy in the registry the executer ends silently,
        // before it even looks at the descriptors.
        MessageCase{"WebDeployNotInstalled", "<Platform Name='p.platform' Provider='webdeploy'/>", "<Platform/>",
                    nullptr,
                    test::testPlatform().cWebDeployAbsent +
                        std::string("; the entry's Provider \"webdeploy\" selected Web Deploy")},
        // A mistyped Provider is Web Deploy's: the report says which value.
        MessageCase{"ProviderTypo", "<Platform Name='p.platform' Role='web' Provider='ftpdeplo'/>", kFtpPlatform,
                    nullptr,
                    test::testPlatform().cWebDeployAbsent +
                        std::string("; the entry's Provider \"ftpdeplo\" selected Web Deploy")},
        MessageCase{"NoProvider", "<Platform Name='p.platform' Role='web'/>", kFtpPlatform, nullptr,
                    test::testPlatform().cWebDeployAbsent}),
    [](const ::testing::TestParamInfo<MessageCase>& oInfo) { return std::string(oInfo.param.cLabel); });

// A run that fails at some stage from reading the deploy file to the tool's exit. The texts carry
// markers because the folder, the error code and the program name are known only at run time.
struct RunFailureCase {
    const char* cLabel;
    const char* cDeployFile;  // nullptr: none
    const char* cPlatformFile;  // written as x.platform; nullptr: none
    // With BASE for the base folder, CODE for the missing-file code and TOOL
    // for the program that ran.
    const char* cOutput;
    const char* cReason;
};

// Found by GoogleTest in the same way as the one for MessageCase.
void PrintTo(const RunFailureCase& oCase, std::ostream* pOut) {
    *pOut << oCase.cLabel;
}

class RunFailure : public Deployment, public ::testing::WithParamInterface<RunFailureCase> {
protected:
    // Replaces one marker after the other in its own copy of the text. In "x.platform: TOOL exited
    // with status 3" the marker stands at 12; with ftpdeploy.exe, 13 characters long, put in, the
    // search goes on at 25.
    std::string fill(std::string cText) const {
        for (auto [cFrom, cTo] : {std::pair<std::string, std::string>{"BASE", _Base},
                                  {"CODE", std::to_string(test::testPlatform().nMissingFile)},
                                  {"TOOL", ranTool()}}) {
            // Going on behind the inserted text keeps a value that contains its own marker from
            // being replaced without end.
            for (std::size_t n = cText.find(cFrom); n != std::string::npos; n = cText.find(cFrom, n + cTo.size())) {
                cText.replace(n, cFrom.size(), cTo);
            }
        }
        return cText;
    }
};

// Leaves out the files a row gives as nullptr, so that a missing file is a case of its own, and
// compares both ways of running through expectFailure.
TEST_P(RunFailure, SaysWhyOnTheClosingLineAndThroughLastFailure) {
    const RunFailureCase& oCase = GetParam();
    if (oCase.cDeployFile) {
        write("shop.deploy", oCase.cDeployFile);
    }
    if (oCase.cPlatformFile) {
        write("x.platform", oCase.cPlatformFile);
    }
    // The tool's settings are the same for all rows. Where the expected output lacks "no", the
    // comparison also shows that no tool has printed.
    expectFailure(fill(oCase.cOutput), fill(oCase.cReason), {"RTQ_STANDIN_EXIT=3", "RTQ_STANDIN_OUTPUT=no"});
}

// A whole deploy file, unlike kFtpEntry, which is just the element.
const char* const kFtpEntryX = "<Deploy><Platform Name='x.platform' Role='web' Provider='ftpdeploy'/></Deploy>";

// Failures of the deploy file are reported without a platform; from the platform file on, the
// report begins with "x.platform: ". The offsets count from 0: <Deploy> has 8 characters and the
// mismatch is found at its last, 7, and at 9 for the 10 characters of <Platform>. A missing Deploy
// element or Platform entry prints nothing, so the report is the only sign of it.
INSTANTIATE_TEST_SUITE_P(
    Paths, RunFailure,
    ::testing::Values(
        RunFailureCase{"NoDeployFile", nullptr, nullptr, "Error CODE reading file BASEshop.deploy\r\n",
                       "Error CODE reading file BASEshop.deploy"},
        RunFailureCase{"DeployFileNotXml", "<Deploy>", nullptr,
                       "Error parsing file BASEshop.deploy description: Start-end tags mismatch at offset 7\r\n",
                       "Error parsing file BASEshop.deploy description: Start-end tags mismatch at offset 7"},
        RunFailureCase{"NoDeployElement", "<Other><Platform Name='x.platform'/></Other>", nullptr, "",
                       "no Deploy element in BASEshop.deploy"},
        RunFailureCase{"NoPlatformEntry", "<Deploy><Other/></Deploy>", nullptr, "",
                       "no Platform entry in the Deploy element of BASEshop.deploy"},
        RunFailureCase{"EntryWithoutName", "<Deploy><Platform Role='web'/></Deploy>", nullptr,
                       "Attribute name is missing in deploy file\r\n", "Attribute name is missing in deploy file"},
        RunFailureCase{"MissingPlatformFile", kFtpEntryX, nullptr, "Missing platform file BASEx.platform\r\n",
                       "x.platform: Missing platform file BASEx.platform"},
        RunFailureCase{"PlatformFileNotXml", kFtpEntryX, "<Platform>",
                       "Load platform file BASEx.platform\r\nError parsing file BASEx.platform description: "
                       "Start-end tags mismatch at offset 9\r\n",
                       "x.platform: Error parsing file BASEx.platform description: Start-end tags mismatch at offset 9"},
        RunFailureCase{"ToolExitsWithThree", kFtpEntryX, kFtpPlatform, "Load platform file BASEx.platform\r\nno\r\n",
                       "x.platform: TOOL exited with status 3"}),
    [](const ::testing::TestParamInfo<RunFailureCase>& oInfo) { return std::string(oInfo.param.cLabel); });

TEST_F(Deployment, AToolThatIsNowhereIsReportedWithTheFoldersSearched) {
    // Takes away the copy that the fixture's constructor made, which leaves the launcher nothing
    // to find in the folder of the tools.
    std::filesystem::remove(std::filesystem::path(_Bin) / ("ftpdeploy" + std::filesystem::path(RTQ_STANDIN_TOOL).extension().string()));
    write("shop.deploy", kFtpEntryX);
    write("x.platform", kFtpPlatform);
    // Nothing ran, so the report gives the name that was asked for, with .exe on every platform,
    // and not the one from ranTool. The folders that follow depend on the machine, hence a prefix.
    const std::string cPrefix = "x.platform: cannot start ftpdeploy.exe: not found in the folders searched";
    ProgramRun oRun = rtqDeploy({});
    EXPECT_EQ(oRun.nExitCode, 1);
    EXPECT_EQ(oRun.cOutput, loadLine("x.platform"));
    // rfind from position 0 can match at 0 alone, so this is a test for the beginning of the text.
    EXPECT_EQ(oRun.cError.rfind("rtq-deploy: deployment failed: " + cPrefix, 0), 0u) << oRun.cError;
    LibraryRun oLibraryRun = runThroughLibrary();
    EXPECT_EQ(oLibraryRun.cOutput, loadLine("x.platform"));
    // An assertion that ends the test, since the next lines dereference the optional.
    ASSERT_TRUE(oLibraryRun.cReport);
    EXPECT_EQ(oLibraryRun.cReport->rfind(cPrefix, 0), 0u) << *oLibraryRun.cReport;
    // The report is placed on rtq-deploy's closing line, so it has to stay a single line.
    EXPECT_EQ(oLibraryRun.cReport->find('\n'), std::string::npos);
}

// The tool reports when its input has ended. With an input left open it would wait instead, so
// both the child process and the library in this process are tried.
TEST_F(Deployment, AToolReadingItsInputReadsItsEndAtOnce) {
    write("shop.deploy", kFtpEntryX);
    write("x.platform", kFtpPlatform);
    ProgramRun oRun = rtqDeploy({"RTQ_STANDIN_INPUT=1"});
    EXPECT_EQ(oRun.nExitCode, 0) << oRun.cError;
    EXPECT_EQ(oRun.cOutput, loadLine("x.platform") + "input ended\r\n");
    LibraryRun oLibraryRun = runThroughLibrary({"RTQ_STANDIN_INPUT=1"});
    EXPECT_TRUE(oLibraryRun.bDone);
    EXPECT_EQ(oLibraryRun.cOutput, loadLine("x.platform") + "input ended\r\n");
}

TEST_F(Deployment, TheReportIsClearedByASucceedingRun) {
    write("shop.deploy", kFtpEntryX);
    write("x.platform", kFtpPlatform);
    // Leaves a report behind, so that the empty one after the next run shows that it was cleared.
    EXPECT_FALSE(runThroughLibrary({"RTQ_STANDIN_EXIT=2"}).bDone);
    ASSERT_NE(library().lastFailure(), nullptr);
    LibraryRun oRun = runThroughLibrary();
    EXPECT_TRUE(oRun.bDone);
    EXPECT_EQ(oRun.cReport, std::nullopt);
    // Per thread: another thread that never ran has none.
    const char* cOther = "unset";
    // A Deploy element without entries fails before any tool is needed and gives this thread a
    // report again.
    write("shop.deploy", "<Deploy/>");
    EXPECT_FALSE(runThroughLibrary().bDone);
    // Starting from "unset", a null pointer shows that the other thread really asked. The check
    // after it shows that the report of this thread is still there.
    std::thread([&] { cOther = library().lastFailure(); }).join();
    EXPECT_EQ(cOther, nullptr);
    EXPECT_NE(library().lastFailure(), nullptr);
}

// In the library's own process, with Web Deploy put into the registry.
class InProcessDeployment : public Deployment {
protected:
    // The base constructor has already filled _Path and _Log. The earlier PATH is copied into a
    // string because the pointer from getenv may not survive a change of the environment.
    InProcessDeployment() {
        const char* cPath = std::getenv("PATH");
        _EarlierPath = cPath ? cPath : "";
        ProgramRun::setVariable("PATH", _Path);
        ProgramRun::setVariable("RTQ_STANDIN_LOG", _Log);
    }
    // Runs even when an assertion ends the test early. A test that sets a further variable must
    // add it to this list, or later tests in this process inherit it.
    ~InProcessDeployment() override {
        ProgramRun::setVariable("PATH", _EarlierPath);
        for (const char* cName : {"RTQ_STANDIN_LOG", "RTQ_STANDIN_WAIT", "RTQ_STANDIN_OUTPUT", "RTQ_STANDIN_AFTER"}) {
            ProgramRun::setVariable(cName, "");
        }
    }

    // PATH as it was before the tools' folder was put in front.
    std::string _EarlierPath;
};

TEST_F(InProcessDeployment, MixesWebDeployAndFtpPlatforms) {
    // The folder is given with its trailing separator, and the program is later started by full
    // path from it. The named object lasts until the end of the test, and so through the run.
    test::WebDeployInstall oWebDeploy(_Bin + std::string(1, platformFileApi().cSeparator));
    write("shop.deploy",
          "<Deploy><Platform Name='web.platform' Role='web' Provider='msdeploy'><webdeploy path='app' "
          "skip='App_Data'/></Platform><Platform Name='ftp.platform' Role='web' Provider='ftpdeploy' path='/www' "
          "skip='logs'/></Deploy>");
    write("web.platform",
          "<Platform><Host Role='web' name='web01' port='8172' sitename='Shop' user='deployer' password='pw' "
          "requires-secure-connect='no'/></Platform>");
    write("ftp.platform", kFtpPlatform);
    test::RecordingPrinter oPrinter;
    EXPECT_TRUE(DeployProvider::run(_Base, "Shop.Project", std::nullopt, oPrinter));
    // The tools print nothing here, so no closing line break is passed on either: the two load
    // lines are the only calls.
    EXPECT_EQ(oPrinter.aCalls, (std::vector<std::string>{loadLine("web.platform"), loadLine("ftp.platform")}));

    std::vector<StandInStart> aStarts = starts();
    ASSERT_EQ(aStarts.size(), 2u);
    EXPECT_EQ(aStarts[0].cTool.substr(0, 8), "msdeploy");
    // The path app from the nested webdeploy element is joined to the sitename Shop as Shop/app,
    // while name, port and sitename together make up the computerName.
    EXPECT_EQ(aStarts[0].aArguments,
              (std::vector<std::string>{
                  "-verb:sync",
                  "-source:contentPath=" + sourcePath("web.platform"),
                  "-dest:contentPath=Shop/app,computerName=https://web01:8172/msdeploy.axd?site=Shop,"
                  "UserName='deployer',Password='pw',AuthType='Basic'",
                  "-skip:directory=App_Data",
                  "-allowUntrusted",
              }));
    if (aStarts[0].cRawCommandLine) {
        const char c = platformFileApi().cSeparator;
        // Web Deploy is started by its full path, where ftpdeploy is started by its bare name.
        EXPECT_EQ(*aStarts[0].cRawCommandLine,
                  "\"" + _Bin + c + "msdeploy.exe\" -verb:sync -source:contentPath=\"" + sourcePath("web.platform") +
                      "\" -dest:contentPath=\"Shop/app\",computerName=\"https://web01:8172/msdeploy.axd?site=Shop\","
                      "UserName='deployer',Password='pw',AuthType='Basic' -skip:directory=\"App_Data\" -allowUntrusted");
    }
    EXPECT_EQ(aStarts[1].cTool.substr(0, 9), "ftpdeploy");
    // The second argument, after -source; at() throws if the tool got fewer.
    EXPECT_EQ(aStarts[1].aArguments.at(1), "-dest=/www");
}

// A printer that answers the tool: its first chunk lets the tool go on.
class ReleasingPrinter : public test::RecordingPrinter {
public:
    explicit ReleasingPrinter(std::string cSignal) : _Signal(std::move(cSignal)) {}
    // Records the chunk before it answers. The comparison needs the tool's text as a chunk of its
    // own, and the temporary stream closes the file at the end of the statement, so the waiting
    // tool can go on at once.
    void output(std::string_view cText) override {
        RecordingPrinter::output(cText);
        if (cText == "first") {
            std::ofstream(_Signal) << "go";
        }
    }

private:
    // Must be the same path as the tool's RTQ_STANDIN_WAIT, or the tool waits in vain.
    std::string _Signal;
};

// Tool and printer wait for each other: the tool prints "first" and stops until a file exists, and
// that file is made by the printer on receiving "first". "second" can therefore follow in time
// only if output is passed on during the run.
TEST_F(InProcessDeployment, RelaysTheToolsOutputWhileItRuns) {
    write("shop.deploy", "<Deploy><Platform Name='ftp.platform' Role='web' Provider='ftpdeploy'/></Deploy>");
    write("ftp.platform", kFtpPlatform);
    // Just a path at this point: a file already there would let the tool go on without the
    // printer's answer.
    const std::string cSignal = _Folder.file("go");
    ProgramRun::setVariable("RTQ_STANDIN_OUTPUT", "first");
    ProgramRun::setVariable("RTQ_STANDIN_WAIT", cSignal);
    ProgramRun::setVariable("RTQ_STANDIN_AFTER", "second");
    ReleasingPrinter oPrinter(cSignal);
    EXPECT_TRUE(DeployProvider::run(_Base, "Shop.Project", std::nullopt, oPrinter));
    // Had the output waited for the tool's end, the tool would have timed out.
    EXPECT_EQ(oPrinter.aCalls, (std::vector<std::string>{loadLine("ftp.platform"), "first", "second", "\r\n"}));
}

}  // namespace
}  // namespace rtq
