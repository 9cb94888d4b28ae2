/*
 * Checks the rtq-deploy command at two levels: DeployCommand::parse called directly on argument
 * lists, and the built program run through rtqDeploy, with its exit code and both output streams
 * compared. The exit codes tell the outcomes apart: 0 for help and version, 1 for a deployment
 * that failed, 2 when the arguments or the library stop it before that. Tests that need files make
 * their own temporary folder, so none depends on another.
 */
#include <gtest/gtest.h>

#include "DeployCommand.h"
#include "support/TestPlatform.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace rtq {
namespace {

using test::ProgramRun;

// aArguments leaves out the program's own name, just as the lists given to parse do.
ProgramRun rtqDeploy(const std::vector<std::string>& aArguments) {
    return ProgramRun::of(RTQ_DEPLOY_PROGRAM, aArguments);
}

TEST(DeployCommandParse, ReadsPositionalArgumentsAndTheLibraryOption) {
    DeployCommand oCommand = DeployCommand::parse({"--library", "lib.so", "base", "Shop.Project", "Live"});
    ASSERT_EQ(oCommand.eAction, DeployCommand::Action::Deploy);
    EXPECT_EQ(oCommand.cLibrary, "lib.so");
    EXPECT_EQ(oCommand.cBaseFolder, "base");
    EXPECT_EQ(oCommand.cProjectFile, "Shop.Project");
    EXPECT_EQ(oCommand.cDeployment, "Live");

    oCommand = DeployCommand::parse({"base", "Shop.Project"});
    ASSERT_EQ(oCommand.eAction, DeployCommand::Action::Deploy);
    EXPECT_EQ(oCommand.cLibrary, std::nullopt);
    EXPECT_EQ(oCommand.cDeployment, std::nullopt) << "an omitted deployment is absent, not empty";

    // After "--" nothing is read as an option, so a project file may start with a dash. An empty
    // deployment given explicitly is kept as an empty string, unlike an omitted one.
    oCommand = DeployCommand::parse({"base", "--", "-odd.project", ""});
    ASSERT_EQ(oCommand.eAction, DeployCommand::Action::Deploy);
    EXPECT_EQ(oCommand.cProjectFile, "-odd.project");
    EXPECT_EQ(oCommand.cDeployment, "");
}

TEST(DeployCommandParse, TellsUsageErrorsApart) {
    // In turn: no arguments, too few, one too many, an option without its value, an unknown
    // option.
    const std::vector<std::vector<std::string>> aCases = {
        {}, {"base"}, {"a", "b", "c", "d"}, {"--library"}, {"--verbose", "a", "b"},
    };
    for (const auto& aArguments : aCases) {
        DeployCommand oCommand = DeployCommand::parse(aArguments);
        EXPECT_EQ(oCommand.eAction, DeployCommand::Action::UsageError) << aArguments.size();
        EXPECT_FALSE(oCommand.cError.empty());
    }
    // Help wins over the missing project file; "a" alone would be a usage error.
    EXPECT_EQ(DeployCommand::parse({"a", "--help"}).eAction, DeployCommand::Action::Help);
    EXPECT_EQ(DeployCommand::parse({"--version"}).eAction, DeployCommand::Action::Version);
}

TEST(RtqDeploy, HelpAndVersionGoToStandardOutput) {
    ProgramRun oHelp = rtqDeploy({"--help"});
    EXPECT_EQ(oHelp.nExitCode, 0);
    EXPECT_EQ(oHelp.cOutput.rfind("Usage: rtq-deploy [--library FILE] BASE_FOLDER PROJECT_FILE [DEPLOYMENT]", 0), 0u);
    EXPECT_EQ(oHelp.cError, "");

    ProgramRun oVersion = rtqDeploy({"--version"});
    EXPECT_EQ(oVersion.nExitCode, 0);
    // RTQ_VERSION is joined to its neighbours by the preprocessor's rules for adjacent literals,
    // so it must be defined as a quoted string.
    EXPECT_EQ(oVersion.cOutput, "rtq-deploy " RTQ_VERSION "\n");
}

TEST(RtqDeploy, UsageAndLoadErrorsExitWithTwoAndPrintNothingOnStandardOutput) {
    test::TempFolder oFolder;
    const std::string cNotALibrary = oFolder.write("not-a-library", "plain text");
    // The first three fail on their arguments. The last two are well formed and fail on the
    // library: one file does not exist, the other is plain text.
    const std::vector<std::vector<std::string>> aCases = {
        {},
        {"only-base"},
        {"--frobnicate", "a", "b"},
        {"--library", oFolder.file("missing.so"), oFolder.base(), "Shop.Project"},
        {"--library", cNotALibrary, oFolder.base(), "Shop.Project"},
    };
    for (const auto& aArguments : aCases) {
        ProgramRun oRun = rtqDeploy(aArguments);
        EXPECT_EQ(oRun.nExitCode, 2) << oRun.cError;
        EXPECT_EQ(oRun.cOutput, "");
        EXPECT_EQ(oRun.cError.rfind("rtq-deploy: ", 0), 0u) << oRun.cError;
    }
}

// The folder stays empty, so each run gets as far as reading the deploy file and fails there with
// the platform's number for a missing file.
TEST(RtqDeploy, AFailedDeploymentShowsThePrintedLinesAndExitsWithOne) {
    test::TempFolder oFolder;
    const std::string cCode = std::to_string(test::testPlatform().nMissingFile);
    struct Case {
        std::vector<std::string> aArguments;
        std::string cDeployFile;
    };
    // The deploy file is the project's name in lower case without its extension, with the
    // deployment in between: "shop.Live.deploy". An empty deployment counts as none. Both
    // spellings of the base folder must lead to the same printed path.
    const Case aCases[] = {
        {{oFolder.base(), "Shop.Project"}, "shop.deploy"},
        {{oFolder.path().string(), "Shop.Project"}, "shop.deploy"},
        {{oFolder.base(), "Shop.Project", "Live"}, "shop.Live.deploy"},
        {{"--library", RTQ_LIBRARY_FILE, oFolder.base(), "Shop.Project", ""}, "shop.deploy"},
    };
    for (const Case& oCase : aCases) {
        ProgramRun oRun = rtqDeploy(oCase.aArguments);
        EXPECT_EQ(oRun.nExitCode, 1);
        // The printed line keeps its "\r\n" on standard output; the message on standard error
        // repeats the text but ends in "\n" alone.
        EXPECT_EQ(oRun.cOutput, "Error " + cCode + " reading file " + oFolder.base() + oCase.cDeployFile + "\r\n");
        EXPECT_EQ(oRun.cError, "rtq-deploy: deployment failed: Error " + cCode + " reading file " + oFolder.base() +
                                   oCase.cDeployFile + "\n");
    }
}

}  // namespace
}  // namespace rtq
