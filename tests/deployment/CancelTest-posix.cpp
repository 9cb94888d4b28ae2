// Cancelling on POSIX: signals to rtq-deploy, a tool that ignores SIGTERM,
// descriptors and children left behind, and a host that ignores SIGCHLD.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "DeploymentFixture.h"

// POSIX leaves this declaration to the program; the environment is copied from it for the spawned
// rtq-deploy.
extern char** environ;

namespace rtq {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Signal 0 delivers nothing and only checks that the process exists. An ended process that nobody
// has waited for still exists, so true means it was reaped as well. Zero and negative numbers are
// refused because kill would take them for process groups.
bool processGone(long nPid) {
    return nPid > 0 && ::kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH;
}

// The count includes the descriptor opendir itself holds. That one is present in each call, so two
// counts can still be compared. The result is 0 where the folder cannot be opened.
std::size_t openDescriptors() {
    std::size_t nCount = 0;
    if (DIR* pFolder = ::opendir("/proc/self/fd")) {
        while (const dirent* pEntry = ::readdir(pFolder)) {
            nCount += pEntry->d_name[0] != '.';
        }
        ::closedir(pFolder);
    }
    return nCount;
}

// Binary mode keeps "\r\n" as written, which the output comparison relies on. A file that cannot
// be opened reads as empty text.
std::string fileText(const std::string& cFile) {
    std::ifstream oIn(cFile, std::ios::binary);
    std::ostringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

using PosixCancel = test::TwoPlatformDeployment;

// A child that is killed and waited for should the test end early.
struct ReapedChild {
    // Must go back to -1 once the child has been waited for, since the system may give its number
    // to another process.
    pid_t nPid = -1;
    ~ReapedChild() {
        if (nPid > 0) {
            ::kill(nPid, SIGKILL);
            ::waitpid(nPid, nullptr, 0);
        }
    }
};

// rtq-deploy started apart, its output in files, stopped by a signal.
struct SignalCase {
    int nSignal;
    // 128 plus the signal number: 128 + 2 = 130 for SIGINT, 128 + 15 = 143 for SIGTERM.
    int nExitCode;
    const char* cOutput;
};

TEST_F(PosixCancel, RtqDeployTurnsSigintAndSigtermIntoCancel) {
    for (const SignalCase& oCase : {SignalCase{SIGINT, 130, "working"}, SignalCase{SIGTERM, 143, ""}}) {
        // Each round starts without a log, as it ends by expecting exactly one start.
        std::filesystem::remove(_Log);
        const std::string cOut = _Folder.file("out"), cErr = _Folder.file("err");
        std::vector<std::string> aEnvironment = {"PATH=" + _Path, "RTQ_STANDIN_LOG=" + _Log};
        for (const std::string& cEntry : waitingTool(oCase.cOutput)) {
            aEnvironment.push_back(cEntry);
        }
        for (char** p = environ; *p; ++p) {
            // The inherited PATH and RTQ_ entries are left out, so the values set above are not
            // met by a second entry of the same name.
            if (std::string_view(*p).starts_with("PATH=") || std::string_view(*p).starts_with("RTQ_")) {
                continue;
            }
            aEnvironment.push_back(*p);
        }
        // These pointers lead into the strings of aEnvironment, which must not grow or change from
        // here until the spawn. The list ends with a null pointer, as posix_spawn requires; aArgv
        // is built the same way.
        std::vector<char*> aEnv;
        for (std::string& c : aEnvironment) {
            aEnv.push_back(c.data());
        }
        aEnv.push_back(nullptr);
        std::vector<std::string> aArguments = {_RtqDeploy, _Base, "Shop.Project"};
        std::vector<char*> aArgv;
        for (std::string& c : aArguments) {
            aArgv.push_back(c.data());
        }
        aArgv.push_back(nullptr);
        posix_spawn_file_actions_t oActions;
        ::posix_spawn_file_actions_init(&oActions);
        ::posix_spawn_file_actions_addopen(&oActions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&oActions, 1, cOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_addopen(&oActions, 2, cErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Declared before the spawn, so that a failed ASSERT, which returns from the test, still
        // kills and reaps the host.
        ReapedChild oHost;
        ASSERT_EQ(::posix_spawn(&oHost.nPid, _RtqDeploy.c_str(), &oActions, nullptr, aArgv.data(), aEnv.data()), 0);
        ::posix_spawn_file_actions_destroy(&oActions);
        const pid_t nHost = oHost.nPid;

        // A signal sent before the tool runs would not test that a running tool is ended along
        // with its host.
        const long nTool = waitForToolStart();
        ASSERT_GT(nTool, 0);
        std::this_thread::sleep_for(100ms);
        ::kill(nHost, oCase.nSignal);
        int nStatus = 0;
        pid_t nEnded = 0;
        // Polls instead of blocking, so a host that hangs fails the test after 15 s. waitpid gives
        // 0 while the host runs; an error gives -1, which also leaves the loop and fails the next
        // check.
        for (const auto tEnd = Clock::now() + 15s; nEnded == 0 && Clock::now() < tEnd;) {
            nEnded = ::waitpid(nHost, &nStatus, WNOHANG);
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(nEnded, nHost) << "rtq-deploy did not end on signal " << oCase.nSignal;
        oHost.nPid = -1;
        // The host must exit by itself with the code; dying of the signal would not pass, though a
        // shell reports both alike.
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), oCase.nExitCode);
        EXPECT_EQ(fileText(cErr), "rtq-deploy: deployment cancelled\n");
        EXPECT_EQ(fileText(cOut), loadLine("one") + oCase.cOutput + (*oCase.cOutput ? "\r\n" : ""));
        EXPECT_TRUE(processGone(nTool)) << "the tool is left running";
        // A second start would mean that the deployment went on to the next step after the cancel.
        EXPECT_EQ(starts().size(), 1u);
    }
}

TEST_F(PosixCancel, AToolIgnoringSigtermIsKilledAfterTheGraceAndASecondCancelDoesNoHarm) {
    std::vector<std::string> aEnvironment = waitingTool("stubborn");
    aEnvironment.push_back("RTQ_STANDIN_IGNORE_TERM=1");
    long nTool = 0;
    // runThroughLibrary blocks this thread, so the cancels come from another. nTool is read only
    // after the join, which makes the value written there visible here.
    std::thread oCanceller([&] {
        nTool = waitForToolStart();
        if (nTool > 0) {
            std::this_thread::sleep_for(100ms);
            library().cancel();
            std::this_thread::sleep_for(1s);
            // Comes about 1.1 s after the tool's start was seen, while the grace of the first
            // cancel still runs.
            library().cancel();
        }
    });
    const std::size_t nDescriptors = openDescriptors();
    const auto tStart = Clock::now();
    LibraryRun oRun = runThroughLibrary(aEnvironment);
    const auto tTaken = Clock::now() - tStart;
    oCanceller.join();
    EXPECT_FALSE(oRun.bDone);
    EXPECT_EQ(oRun.cReport, "one: cancelled");
    // The second cancel falls well before 2.5 s, so a tool killed at once by either cancel would
    // end the run too early for this limit.
    EXPECT_GE(tTaken, 2500ms) << "ended before the grace";
    EXPECT_LT(tTaken, 15s) << "the tool would have waited 20 s";
    EXPECT_EQ(oRun.cOutput, loadLine("one") + "stubborn\r\n");
    EXPECT_TRUE(processGone(nTool));
    EXPECT_EQ(openDescriptors(), nDescriptors);
}

TEST_F(PosixCancel, ACancelledRunLeavesNoDescriptorOrChild) {
    // Counted before the second thread exists and again after its join, so nothing that thread
    // opens meanwhile enters either count.
    const std::size_t nDescriptors = openDescriptors();
    long nTool = 0;
    std::thread oCanceller([&] {
        nTool = waitForToolStart();
        if (nTool > 0) {
            library().cancel();
        }
    });
    LibraryRun oRun = runThroughLibrary(waitingTool(""));
    oCanceller.join();
    EXPECT_EQ(oRun.cReport, "one: cancelled");
    EXPECT_EQ(openDescriptors(), nDescriptors);
    EXPECT_TRUE(processGone(nTool));
    // No child of this process is left, not even one to be waited for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // waitpid would give 0 for a child still running and a process number for one ended but not
    // reaped; -1 with ECHILD means there is none. errno is read right after the call, before
    // another can change it.
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(PosixCancel, AHostIgnoringSigchldStillSucceeds) {
    struct sigaction oIgnore {}, oEarlier {};
    // With SIGCHLD ignored the system reaps children by itself, so their exit status is lost to
    // the runner. The earlier action is put back before the first check.
    oIgnore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &oIgnore, &oEarlier);
    LibraryRun oRun = runThroughLibrary({"RTQ_STANDIN_OUTPUT=done"});
    // Without a status the output's end alone counts, as the runner did
    // before it read exit statuses: a failing tool goes unseen here.
    LibraryRun oUnseen = runThroughLibrary({"RTQ_STANDIN_OUTPUT=done", "RTQ_STANDIN_EXIT=3"});
    ::sigaction(SIGCHLD, &oEarlier, nullptr);
    EXPECT_TRUE(oRun.bDone) << oRun.cReport.value_or("");
    EXPECT_EQ(oRun.cOutput, loadLine("one") + "done\r\n" + loadLine("two") + "done\r\n");
    EXPECT_TRUE(oUnseen.bDone);
    // Two runs of two steps each: exit code 3 in the second run did not stop it after its first
    // step.
    EXPECT_EQ(starts().size(), 4u);
}

}  // namespace
}  // namespace rtq
