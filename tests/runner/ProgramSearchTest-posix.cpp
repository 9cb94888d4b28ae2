// How the POSIX launcher finds a program: a name with a slash as it stands;
// a bare name beside the running program (the host) first, then in each
// folder of PATH, trying in each folder the name as given and then the name
// without ".exe" before the next folder, as Windows does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ProcessRun.h"
#include "support/ProgramRun.h"
#include "support/TempFolder.h"

namespace rtq::test {
namespace {

// Folders a and b, searched through PATH, and a copy of the test host in a
// folder of its own, outside PATH.
class ProgramSearch : public testing::Test {
protected:
    TempFolder _Root;
    std::string _SavedPath;
    std::string _Host;

    void SetUp() override {
        const char* cPath = std::getenv("PATH");
        _SavedPath = cPath ? cPath : "";
        for (const char* cFolder : {"a", "b", "host"}) {
            _Root.folder(cFolder);
        }
        ::setenv("PATH", path().c_str(), 1);
        _Host = _Root.file("host/host");
        std::filesystem::copy_file(RTQ_TEST_HOST, _Host);
    }

    void TearDown() override { ::setenv("PATH", _SavedPath.c_str(), 1); }

    std::string path() const { return _Root.file("a") + ":" + _Root.file("b"); }

    // A script that writes cMarker; executable unless told otherwise.
    void program(const std::string& cPath, const std::string& cMarker, mode_t nMode = 0755) {
        const std::string cFile = _Root.write(cPath, "#!/bin/sh\nprintf %s '" + cMarker + "'\n");
        ASSERT_EQ(::chmod(cFile.c_str(), nMode), 0);
    }

    // The copied host starting cName, with PATH as the fixture sets it.
    ProgramRun runFromHost(const std::string& cName) const {
        return ProgramRun::of(_Host, {cName}, {"PATH=" + path()});
    }
};

TEST_F(ProgramSearch, TakesTheFirstRegularExecutableFileOnPath) {
    program("b/tool", "b");
    EXPECT_EQ(run("tool", "").output(), "b\r\n");
    program("a/tool", "a", 0644);
    EXPECT_EQ(run("tool", "").output(), "b\r\n");
    ::chmod(_Root.file("a/tool").c_str(), 0755);
    EXPECT_EQ(run("tool", "").output(), "a\r\n");
}

TEST_F(ProgramSearch, SkipsAFolderOfTheSameName) {
    _Root.folder("a/tool");
    program("b/tool", "b");
    EXPECT_EQ(run("tool", "").output(), "b\r\n");
}

TEST_F(ProgramSearch, NameWithExeFallsBackToTheNameWithout) {
    program("b/tool", "plain");
    RunResult oRun = run("tool.exe", "");
    EXPECT_TRUE(oRun.bResult);
    EXPECT_EQ(oRun.output(), "plain\r\n");
    // In one folder, the name with ".exe" wins.
    program("b/tool.exe", "exe");
    EXPECT_EQ(run("tool.exe", "").output(), "exe\r\n");
}

TEST_F(ProgramSearch, NameWithASlashStandsAsItIsWithTheSameFallback) {
    program("a/tool", "a");
    program("c/tool", "c");
    EXPECT_EQ(run(_Root.file("c/tool"), "").output(), "c\r\n");
    EXPECT_EQ(run(_Root.file("c/tool.exe"), "").output(), "c\r\n");
    EXPECT_FALSE(run(_Root.file("d/tool.exe"), "").bResult);
    // Beside the host counts for bare names only.
    program("host/sub/tool", "host");
    EXPECT_EQ(runFromHost("sub/tool").nExitCode, 1);
}

TEST_F(ProgramSearch, NameFoundNowhereIsNotStarted) {
    program("a/other", "other");
    RunResult oRun = run("tool.exe", "");
    EXPECT_FALSE(oRun.bResult);
    EXPECT_TRUE(oRun.aChunks.empty());
}

// Files made for a case: "x" an executable script, "x!" a file that is not
// executable, "x/" a folder. A script writes its own path.
struct SearchCase {
    const char* cName;
    std::vector<std::string> aFiles;
    const char* cProgram;
    const char* cFound;  // the path of the script started, or nullptr
    friend void PrintTo(const SearchCase& oCase, std::ostream* pStream) { *pStream << oCase.cName; }
};

class HostFolderSearch : public ProgramSearch, public testing::WithParamInterface<SearchCase> {};

TEST_P(HostFolderSearch, StartsTheFirstCandidateInFolderOrder) {
    const SearchCase& oCase = GetParam();
    for (std::string cFile : oCase.aFiles) {
        if (cFile.ends_with('/')) {
            _Root.folder(cFile);
        } else if (cFile.ends_with('!')) {
            cFile.pop_back();
            program(cFile, cFile, 0644);
        } else {
            program(cFile, cFile);
        }
    }
    ProgramRun oRun = runFromHost(oCase.cProgram);
    if (oCase.cFound) {
        EXPECT_EQ(oRun.nExitCode, 0) << oRun.cError;
        EXPECT_EQ(oRun.cOutput, std::string(oCase.cFound) + "\r\n");
    } else {
        EXPECT_EQ(oRun.nExitCode, 1) << oRun.cError;
        EXPECT_EQ(oRun.cOutput, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Order, HostFolderSearch,
    testing::Values(
        SearchCase{"HostFolderBeforePath", {"a/tool.exe", "host/tool.exe"}, "tool.exe", "host/tool.exe"},
        SearchCase{"HostFolderAloneOutsidePath", {"host/tool"}, "tool.exe", "host/tool"},
        SearchCase{"NameWithoutExeBesideTheHostBeforePath", {"a/tool.exe", "host/tool"}, "tool.exe", "host/tool"},
        SearchCase{"NameAsGivenFirstInTheHostFolder", {"host/tool", "host/tool.exe"}, "tool.exe", "host/tool.exe"},
        SearchCase{"NameAsGivenFirstInAPathFolder", {"a/tool", "a/tool.exe"}, "tool.exe", "a/tool.exe"},
        SearchCase{"BothNamesInAFolderBeforeTheNext", {"a/tool", "b/tool.exe"}, "tool.exe", "a/tool"},
        SearchCase{"NoExecutableBesideTheHostGoesOnToPath", {"host/tool.exe!", "host/tool/", "b/tool"}, "tool.exe",
                   "b/tool"},
        SearchCase{"NameWithoutExeIsNotGivenOne", {"host/tool.exe", "a/tool.exe"}, "tool", nullptr},
        SearchCase{"FoundNowhere", {"host/other", "a/other"}, "tool.exe", nullptr}),
    caseName);

}  // namespace
}  // namespace rtq::test
