// Runs of real processes that only Windows has: the raw command line, inheritance limited to the standard handles, and the search
// beside the running program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProcessRun.h"

namespace rtq::test {
namespace {

struct RawCase {
    const char* cParameters;
    const char* cAfterProgram;  // what follows the quoted program
};

TEST(Win32ProcessRun, ChildGetsTheQuotedProgramAndTheParametersByteForByte) {
    const std::vector<RawCase> aCases = {
        {" raw", " raw"},
        {"raw glued", " raw glued"},
        {" raw  two\tblanks  ", " raw  two\tblanks  "},
        {R"( raw -p:"C:\a b\\" 'q' "")", R"( raw -p:"C:\a b\\" 'q' "")"},
        // UTF-8 reaches the child's wide command line whatever the ANSI code
        // page: no byte of a character acts as a quote or a backslash.
        {" raw \xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC \xF0\x9F\x98\x80", " raw \xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {" raw -dest=\"/\xE3\x82\xBD\" -next", " raw -dest=\"/\xE3\x82\xBD\" -next"},
    };
    for (const RawCase& oCase : aCases) {
        RunResult oRun = run(kChild, oCase.cParameters);
        EXPECT_TRUE(oRun.bResult) << oCase.cParameters;
        EXPECT_EQ(oRun.output(), "\"" + kChild + "\"" + oCase.cAfterProgram + "\r\n") << oCase.cParameters;
    }
}

TEST(Win32ProcessRun, ParametersThatAreNotUtf8StartNothing) {
    RunResult oRun = run(kChild, " raw \xE4\xF6\xFC");
    EXPECT_FALSE(oRun.bResult);
    EXPECT_EQ(oRun.output(), "");
}

// Inheritable handles of the host's own, as another run on another thread
// would hold them.
class InheritableHandles {
public:
    explicit InheritableHandles(int nCount) {
        SECURITY_ATTRIBUTES oAttributes{sizeof(oAttributes), nullptr, TRUE};
        for (int i = 0; i < nCount; ++i) {
            HANDLE hRead = nullptr;
            HANDLE hWrite = nullptr;
            if (::CreatePipe(&hRead, &hWrite, &oAttributes, 0)) {
                _Handles.push_back(hRead);
                _Handles.push_back(hWrite);
            }
        }
    }
    ~InheritableHandles() {
        for (HANDLE hHandle : _Handles) {
            ::CloseHandle(hHandle);
        }
    }
    InheritableHandles(const InheritableHandles&) = delete;
    InheritableHandles& operator=(const InheritableHandles&) = delete;
    std::size_t count() const { return _Handles.size(); }

private:
    std::vector<HANDLE> _Handles;
};

TEST(Win32ProcessRun, ChildInheritsNoHandleBeyondItsThreeStandardOnes) {
    RunResult oAlone = run(kChild, " handles");
    ASSERT_TRUE(oAlone.bResult);
    InheritableHandles oOthers(4);
    ASSERT_EQ(oOthers.count(), 8u);
    RunResult oBeside = run(kChild, " handles");
    ASSERT_TRUE(oBeside.bResult);
    EXPECT_EQ(oBeside.output(), oAlone.output());
}

TEST(Win32ProcessRun, BareNameIsFoundBesideTheRunningProgramWithExeAdded) {
    const std::string cName = kChild.substr(kChild.find_last_of("\\/") + 1);
    ASSERT_TRUE(cName.ends_with(".exe")) << cName;
    for (const std::string& cBare : {cName, cName.substr(0, cName.size() - 4)}) {
        RunResult oRun = run(cBare, " out abc");
        EXPECT_TRUE(oRun.bResult) << cBare;
        EXPECT_EQ(oRun.output(), "abc\r\n") << cBare;
    }
}

}  // namespace
}  // namespace rtq::test
