// Whole deployments: descriptor files on disk, the real executers and
// runner, and stand-in tools that record how they were started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "StandInLog.h"
#include "WebDeployInstall.h"
#include "descriptor/FileApi.h"
#include "provider/DeployProvider.h"
#include "support/ProgramRun.h"
#include "support/RecordingPrinter.h"
#include "support/TestPlatform.h"
#include "support/TempFolder.h"

namespace rtq {
namespace {

using test::ProgramRun;
using test::StandInStart;

const std::string kSecret = "hunter2 secret";

class Deployment : public ::testing::Test {
protected:
    Deployment() {
        // The stand-in, under the names the executers start.
        const std::filesystem::path oStandIn(RTQ_STANDIN_TOOL);
        const std::string cExtension = oStandIn.extension().string();
        _Bin = _Folder.folder("bin");
        for (const char* cTool : {"ftpdeploy", "msdeploy"}) {
            std::filesystem::copy_file(oStandIn, std::filesystem::path(_Bin) / (cTool + cExtension));
        }
        // rtq-deploy and its library beside the stand-ins, since Windows
        // finds a program in the starting program's folder before PATH.
        for (const char* cFile : {RTQ_DEPLOY_PROGRAM, RTQ_LIBRARY_FILE}) {
            std::filesystem::copy_file(cFile, std::filesystem::path(_Bin) / std::filesystem::path(cFile).filename());
        }
        _RtqDeploy = (std::filesystem::path(_Bin) / std::filesystem::path(RTQ_DEPLOY_PROGRAM).filename()).string();
        _Log = _Folder.file("standin.log");
        _Base = _Folder.folder("project") + std::string(1, platformFileApi().cSeparator);
        const char* cPath = std::getenv("PATH");
        _Path = _Bin + test::testPlatform().cPathListSeparator + (cPath ? cPath : "");
    }

    void write(const std::string& cName, const std::string& cText) const {
        std::filesystem::path oFile = std::filesystem::path(_Base) / cName;
        std::ofstream(oFile, std::ios::binary) << cText;
    }

    std::string sourcePath(const std::string& cName, const std::string& cDeployment = "default") const {
        const char c = platformFileApi().cSeparator;
        return _Base + ".deploy" + c + cDeployment + c + cName;
    }

    std::string loadLine(const std::string& cName) const { return "Load platform file " + _Base + cName + "\r\n"; }

    ProgramRun rtqDeploy(std::vector<std::string> aEnvironment, const std::string& cDeployment = "") {
        aEnvironment.push_back("PATH=" + _Path);
        aEnvironment.push_back("RTQ_STANDIN_LOG=" + _Log);
        std::vector<std::string> aArguments = {_Base, "Shop.Project"};
        if (!cDeployment.empty()) {
            aArguments.push_back(cDeployment);
        }
        return ProgramRun::of(_RtqDeploy, aArguments, aEnvironment);
    }

    std::vector<StandInStart> starts() const { return test::readStandInLog(_Log); }

    test::TempFolder _Folder;
    std::string _Bin;
    std::string _RtqDeploy;
    std::string _Log;
    std::string _Base;
    std::string _Path;
};

const char* const kFtpPlatform =
    "<Platform><Host Role='web' name='ftp01:2121' user='deployer' password='hunter2 secret'/></Platform>";

TEST_F(Deployment, PublishesAnFtpPlatformThroughRtqDeploy) {
    write("shop.deploy",
          "<Deploy><Platform Name='web.platform' Role='web' Provider='FTPDeploy' path='/www' skip='App_Data'/></Deploy>");
    write("web.platform", kFtpPlatform);
    ProgramRun oRun = rtqDeploy({"RTQ_STANDIN_OUTPUT=sent 3 files\n", "RTQ_STANDIN_ERROR=warn\n"});
    EXPECT_EQ(oRun.nExitCode, 0) << oRun.cError;
    EXPECT_EQ(oRun.cOutput, loadLine("web.platform") + "sent 3 files\nwarn\n\r\n");
    EXPECT_EQ(oRun.cError, "rtq-deploy: deployment succeeded\n");

    std::vector<StandInStart> aStarts = starts();
    ASSERT_EQ(aStarts.size(), 1u);
    EXPECT_EQ(aStarts[0].cTool.substr(0, 9), "ftpdeploy");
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
        EXPECT_EQ(*aStarts[0].cRawCommandLine,
                  "\"ftpdeploy.exe\" -source=\"" + sourcePath("web.platform") +
                      "\" -dest=\"/www\" -Host=ftp01:2121 -UserName=deployer -Password=\"hunter2 secret\" "
                      "-skip:directory=\"App_Data\"");
    }
}

TEST_F(Deployment, AToolFailingFailsTheDeploymentAndStopsLaterTools) {
    write("shop.Live.deploy",
          "<Deploy><Platform Name='one' Role='web' Provider='ftpdeploy'/><Platform Name='two' Role='web' "
          "Provider='ftpdeploy'/></Deploy>");
    write("one", kFtpPlatform);
    write("two", kFtpPlatform);
    ProgramRun oRun = rtqDeploy({"RTQ_STANDIN_OUTPUT=refused", "RTQ_STANDIN_EXIT=1"}, "Live");
    EXPECT_EQ(oRun.nExitCode, 1);
    EXPECT_EQ(oRun.cOutput, loadLine("one") + "refused\r\n" + loadLine("two"));
    EXPECT_EQ(oRun.cError, "rtq-deploy: deployment failed\n");
    std::vector<StandInStart> aStarts = starts();
    ASSERT_EQ(aStarts.size(), 1u);
    EXPECT_EQ(aStarts[0].aArguments.front(), "-source=" + sourcePath("one", "Live"));
}

struct MessageCase {
    const char* cLabel;
    const char* cDeployPlatform;  // the Platform element of the deploy file
    const char* cPlatformFile;
    const char* cMessage;  // nullptr: the executer ends without a word
};

void PrintTo(const MessageCase& oCase, std::ostream* pOut) {
    *pOut << oCase.cLabel;
}

class DeploymentMessage : public Deployment, public ::testing::WithParamInterface<MessageCase> {};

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
    EXPECT_EQ(oRun.cOutput.find("hunter2"), std::string::npos);
    EXPECT_TRUE(starts().empty());
}

const char* const kFtpEntry = "<Platform Name='p.platform' Role='web' Provider='ftpdeploy' path='/' skip=''/>";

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
                    nullptr}),
    [](const ::testing::TestParamInfo<MessageCase>& oInfo) { return std::string(oInfo.param.cLabel); });

// In the library's own process, with Web Deploy put into the registry.
class InProcessDeployment : public Deployment {
protected:
    InProcessDeployment() {
        const char* cPath = std::getenv("PATH");
        _EarlierPath = cPath ? cPath : "";
        ProgramRun::setVariable("PATH", _Path);
        ProgramRun::setVariable("RTQ_STANDIN_LOG", _Log);
    }
    ~InProcessDeployment() override {
        ProgramRun::setVariable("PATH", _EarlierPath);
        for (const char* cName : {"RTQ_STANDIN_LOG", "RTQ_STANDIN_WAIT", "RTQ_STANDIN_OUTPUT", "RTQ_STANDIN_AFTER"}) {
            ProgramRun::setVariable(cName, "");
        }
    }

    std::string _EarlierPath;
};

TEST_F(InProcessDeployment, MixesWebDeployAndFtpPlatforms) {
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
    EXPECT_EQ(oPrinter.aCalls, (std::vector<std::string>{loadLine("web.platform"), loadLine("ftp.platform")}));

    std::vector<StandInStart> aStarts = starts();
    ASSERT_EQ(aStarts.size(), 2u);
    EXPECT_EQ(aStarts[0].cTool.substr(0, 8), "msdeploy");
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
        EXPECT_EQ(*aStarts[0].cRawCommandLine,
                  "\"" + _Bin + c + "msdeploy.exe\" -verb:sync -source:contentPath=\"" + sourcePath("web.platform") +
                      "\" -dest:contentPath=\"Shop/app\",computerName=\"https://web01:8172/msdeploy.axd?site=Shop\","
                      "UserName='deployer',Password='pw',AuthType='Basic' -skip:directory=\"App_Data\" -allowUntrusted");
    }
    EXPECT_EQ(aStarts[1].cTool.substr(0, 9), "ftpdeploy");
    EXPECT_EQ(aStarts[1].aArguments.at(1), "-dest=/www");
}

// A printer that answers the tool: its first chunk lets the tool go on.
class ReleasingPrinter : public test::RecordingPrinter {
public:
    explicit ReleasingPrinter(std::string cSignal) : _Signal(std::move(cSignal)) {}
    void output(std::string_view cText) override {
        RecordingPrinter::output(cText);
        if (cText == "first") {
            std::ofstream(_Signal) << "go";
        }
    }

private:
    std::string _Signal;
};

TEST_F(InProcessDeployment, RelaysTheToolsOutputWhileItRuns) {
    write("shop.deploy", "<Deploy><Platform Name='ftp.platform' Role='web' Provider='ftpdeploy'/></Deploy>");
    write("ftp.platform", kFtpPlatform);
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
