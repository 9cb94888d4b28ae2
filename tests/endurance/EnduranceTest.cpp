// 10,000 deployments through every way a deployment can fail: afterwards no
// descriptor is left open, no child is left behind and the heap has not grown.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "executers/MemoryRegistry.h"
#include "provider/DeployProvider.h"
#include "support/ProgramRun.h"
#include "support/RecordingPrinter.h"
#include "support/TempFolder.h"

namespace rtq {
namespace {

// The paths are taken in turn and kPaths holds 14, so 10,000 deployments make 714 full rounds and
// 4 more.
constexpr int kDeployments = 10000;
// Allocations that are made once and kept get settled here. 500 is 35 full rounds and 10 more, so
// each path has run many times before the heap is first measured.
constexpr int kWarmUp = 500;
// Far less than one lost allocation per deployment after the warm-up.
constexpr std::size_t kHeapTolerance = 64 * 1024;

// Counts the entries of /proc/self/fd. The dot entries are skipped, and so is the descriptor that
// opendir itself holds, which would otherwise add one to the count. When the folder cannot be
// listed, the test is marked as failed and 0 is returned.
std::size_t openDescriptors() {
    std::size_t nCount = 0;
    DIR* pFolder = ::opendir("/proc/self/fd");
    if (!pFolder) {
        ADD_FAILURE() << "cannot list /proc/self/fd: " << std::strerror(errno);
        return 0;
    }
    while (const dirent* pEntry = ::readdir(pFolder)) {
        if (pEntry->d_name[0] != '.' && std::atoi(pEntry->d_name) != ::dirfd(pFolder)) {
            ++nCount;
        }
    }
    ::closedir(pFolder);
    return nCount;
}

// Bytes in use on the heap: the sanitizer's own count where its allocator
// stands in for malloc, else the C library's.
std::size_t heapInUse() {
    using Counter = std::size_t (*)();
    // Looked up once, on the first call, and null when the process has no such symbol. memcpy
    // turns the object pointer from dlsym into a function pointer without a cast between the two
    // kinds.
    static const Counter pSanitizer = [] {
        void* pSymbol = ::dlsym(RTLD_DEFAULT, "__sanitizer_get_current_allocated_bytes");
        Counter pFound = nullptr;
        std::memcpy(&pFound, &pSymbol, sizeof(pFound));
        return pFound;
    }();
    if (pSanitizer) {
        return pSanitizer();
    }
    // uordblks leaves out the blocks that malloc took straight from mmap, so hblkhd is added for
    // them.
    const struct mallinfo2 oInfo = ::mallinfo2();
    return oInfo.uordblks + oInfo.hblkhd;
}

// waitpid gives 0 while a child still runs and a process id when it has just reaped one, so both
// count as a child left behind. Only -1 with ECHILD means there is none; any other error also
// answers true.
bool hasChildren() {
    return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
}

// One way to fail: the deployment's files, and the message it must print.
struct FailurePath {
    const char* cDeployment;
    const char* cDeployFile;  // nullptr: no deploy file
    const char* cPlatformFile;  // written as p.platform; nullptr: none
    const char* cMessage;  // in what it prints; nullptr: it prints nothing
};

const char* const kFtpEntry = "<Deploy><Platform Name='p.platform' Role='web' Provider='ftpdeploy' path='/'/></Deploy>";
const char* const kWebEntry =
    "<Deploy><Platform Name='p.platform' Role='web' Provider='webdeploy' path='app' skip='x'/></Deploy>";
const char* const kFtpHost = "<Platform><Host Role='web' name='ftp01' user='u' password='pw'/></Platform>";

const FailurePath kPaths[] = {
    {"NoDeployFile", nullptr, nullptr, "reading file"},
    {"EmptyDeployFile", "", nullptr, "Error parsing file"},
    {"BadDeployXml", "<Deploy><Platform Name='p.platform'></Deploy>", nullptr, "Error parsing file"},
    {"NoDeployElement", "<Other/>", nullptr, nullptr},
    {"EntryWithoutName", "<Deploy><Platform Role='web'/></Deploy>", nullptr, "Attribute name is missing in deploy file"},
    {"NoPlatformFile", "<Deploy><Platform Name='none.platform' Role='web'/></Deploy>", nullptr, "Missing platform file"},
    {"BadPlatformXml", kFtpEntry, "<Platform><Host Role='web' name='h'></Platform>", "Error parsing file"},
    {"NoRole", "<Deploy><Platform Name='p.platform' Provider='ftpdeploy'/></Deploy>", kFtpHost,
     "Attribute role is missing in deploy file"},
    {"NoHostForRole", kFtpEntry, "<Platform><Host Role='db' name='h' user='u' password='pw'/></Platform>",
     "No host for role 'web' found in 'p.platform' file."},
    {"NoUser", kFtpEntry, "<Platform><Host Role='web' name='h' password='pw'/></Platform>",
     "Attribute user is missing in host node"},
    {"NoSiteName", kWebEntry,
     "<Platform><Host Role='web' name='h' port='1' user='u' password='p' requires-secure-connect='yes'/></Platform>",
     "Attribute sitename is missing in host node"},
    {"RefusedPassword", kFtpEntry, "<Platform><Host Role='web' name='h' user='u' password='a&quot;b'/></Platform>",
     "Attribute password holds a character that cannot be passed to the tool"},
    {"ProgramDoesNotExist", kWebEntry,
     "<Platform><Host Role='web' name='h' port='1' sitename='s' user='u' password='p' "
     "requires-secure-connect='yes'/></Platform>",
     "p.platform\r\n"},
    {"ToolFails", kFtpEntry, kFtpHost, "refused\n\r\n"},
};

class Endurance : public ::testing::Test {
protected:
    Endurance() {
        // The stand-in is the only ftpdeploy on PATH; it writes more than one
        // read's worth and fails. Web Deploy is "installed" where there is no
        // program at all.
        const std::string cBin = _Folder.folder("bin");
        std::filesystem::copy_file(RTQ_STANDIN_TOOL, std::filesystem::path(cBin) / "ftpdeploy");
        const char* cPath = std::getenv("PATH");
        // Copied into a string, as the pointer from getenv may not survive the change of PATH on
        // the next line.
        _EarlierPath = cPath ? cPath : "";
        test::ProgramRun::setVariable("PATH", cBin + ":" + _EarlierPath);
        test::ProgramRun::setVariable("RTQ_STANDIN_OUTPUT", std::string(3000, '.') + "refused\n");
        test::ProgramRun::setVariable("RTQ_STANDIN_EXIT", "1");
        MemoryRegistry::instance().setString(Advapi32::HKEY_LOCAL_MACHINE_KEY,
                                             "SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3", "InstallPath",
                                             _Folder.folder("no-webdeploy") + "/");
        for (const FailurePath& oPath : kPaths) {
            // The deployment's name is also its folder's name, so each path has a base folder of
            // its own and no p.platform is shared.
            const std::string cFolder = _Folder.folder(oPath.cDeployment);
            // An empty string is not nullptr: EmptyDeployFile does get a file, one without bytes,
            // while NoDeployFile gets none.
            if (oPath.cDeployFile) {
                _Folder.write(std::string(oPath.cDeployment) + "/shop." + oPath.cDeployment + ".deploy",
                              oPath.cDeployFile);
            }
            if (oPath.cPlatformFile) {
                _Folder.write(std::string(oPath.cDeployment) + "/p.platform", oPath.cPlatformFile);
            }
        }
    }
    // The variables and the registry belong to the whole process, so they are reset for whatever
    // test runs next in it.
    ~Endurance() override {
        MemoryRegistry::instance().clear();
        test::ProgramRun::setVariable("PATH", _EarlierPath);
        test::ProgramRun::setVariable("RTQ_STANDIN_OUTPUT", "");
        test::ProgramRun::setVariable("RTQ_STANDIN_EXIT", "");
    }

    // One deployment along the path; false with a note when it went otherwise.
    bool deploy(const FailurePath& oPath) {
        test::RecordingPrinter oPrinter;
        const std::string cBase = _Folder.base() + oPath.cDeployment + "/";
        const bool bDone = DeployProvider::run(cBase, "Shop.Project", MaybeText(oPath.cDeployment), oPrinter);
        const std::string cOutput = oPrinter.all();
        // A message may stand anywhere in the output, but a path without one demands that nothing
        // at all was printed.
        const bool bAsExpected =
            oPath.cMessage ? cOutput.find(oPath.cMessage) != std::string::npos : cOutput.empty();
        if (!bDone && bAsExpected) {
            return true;
        }
        ADD_FAILURE() << oPath.cDeployment << (bDone ? " succeeded" : " failed otherwise") << ": " << cOutput;
        return false;
    }

    test::TempFolder _Folder;
    std::string _EarlierPath;
};

TEST_F(Endurance, EveryFailurePathLeavesNoDescriptorChildOrMemoryBehind) {
    const std::size_t nDescriptors = openDescriptors();
    std::size_t nHeap = 0;
    for (int i = 0; i < kDeployments; ++i) {
        // Measured before deployment 500 runs, so the comparison spans the 9,500 deployments from
        // 500 to 9,999.
        if (i == kWarmUp) {
            nHeap = heapInUse();
        }
        const FailurePath& oPath = kPaths[i % std::size(kPaths)];
        // Stops at the first deviation, as a broken path would otherwise report itself again in
        // every round.
        ASSERT_TRUE(deploy(oPath)) << "deployment " << i;
    }
    // Read before the checks below, so that nothing they allocate counts as growth.
    const std::size_t nHeapAfter = heapInUse();
    EXPECT_EQ(openDescriptors(), nDescriptors);
    EXPECT_FALSE(hasChildren());
    EXPECT_LE(nHeapAfter, nHeap + kHeapTolerance)
        << "the heap grew by " << (nHeapAfter - nHeap) << " bytes over " << (kDeployments - kWarmUp)
        << " deployments";
}

}  // namespace
}  // namespace rtq
