// rtq-deploy copied with its library into a folder outside PATH, and the
// tool beside it: found there before any tool of that name on PATH, as
// Windows searches and as the POSIX launcher does too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "StandInLog.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"

namespace rtq {
namespace {

using test::ProgramRun;

TEST(ToolBesideHost, IsStartedBeforeTheToolOfThatNameOnPath) {
    test::TempFolder oFolder;
    const std::filesystem::path oBin = oFolder.folder("bin");
    const std::filesystem::path oOnPath = oFolder.folder("on-path");
    for (const char* cFile : {RTQ_DEPLOY_PROGRAM, RTQ_LIBRARY_FILE}) {
        std::filesystem::copy_file(cFile, oBin / std::filesystem::path(cFile).filename());
    }
    const std::string cTool = "ftpdeploy" + std::filesystem::path(RTQ_STANDIN_TOOL).extension().string();
    std::filesystem::copy_file(RTQ_STANDIN_TOOL, oBin / cTool);
    // The one on PATH fails at once and leaves no record: rtq-deploy itself,
    // with no library beside it.
    std::filesystem::copy_file(RTQ_DEPLOY_PROGRAM, oOnPath / cTool);

    const std::string cBase = oFolder.folder("project") + std::string(1, std::filesystem::path::preferred_separator);
    oFolder.write("project/shop.deploy", "<Deploy><Platform Name='web.platform' Role='web' Provider='ftpdeploy'/></Deploy>");
    oFolder.write("project/web.platform", "<Platform><Host Role='web' name='ftp01' user='u' password='p'/></Platform>");
    const std::string cLog = oFolder.file("standin.log");
    const char* cPath = std::getenv("PATH");
    const std::vector<std::string> aEnvironment = {
        "PATH=" + oOnPath.string() + test::testPlatform().cPathListSeparator + (cPath ? cPath : ""),
        "RTQ_STANDIN_LOG=" + cLog, "RTQ_STANDIN_OUTPUT=sent\n"};
    const std::string cRtqDeploy = (oBin / std::filesystem::path(RTQ_DEPLOY_PROGRAM).filename()).string();

    ProgramRun oRun = ProgramRun::of(cRtqDeploy, {cBase, "Shop.Project"}, aEnvironment);
    EXPECT_EQ(oRun.nExitCode, 0) << oRun.cOutput << oRun.cError;
    EXPECT_EQ(oRun.cOutput, "Load platform file " + cBase + "web.platform\r\nsent\n\r\n");
    EXPECT_EQ(oRun.cError, "rtq-deploy: deployment succeeded\n");
    std::vector<test::StandInStart> aStarts = test::readStandInLog(cLog);
    ASSERT_EQ(aStarts.size(), 1u);
    EXPECT_EQ(aStarts[0].cTool, cTool);

    // Without the tool beside it, the one on PATH is what starts.
    std::filesystem::remove(oBin / cTool);
    oRun = ProgramRun::of(cRtqDeploy, {cBase, "Shop.Project"}, aEnvironment);
    EXPECT_EQ(oRun.nExitCode, 1) << oRun.cOutput << oRun.cError;
    EXPECT_EQ(test::readStandInLog(cLog).size(), 1u);
}

}  // namespace
}  // namespace rtq
