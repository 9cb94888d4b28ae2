/*
 * Runs the lookup of msdeploy.exe against the machine's real registry, so it needs the right to
 * write under HKEY_LOCAL_MACHINE. Tests put InstallPath into the 32-bit or the 64-bit view with
 * store(), ask exePath(), and the fixture's destructor then deletes the key from both views.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "ExecuterProbe.h"
#include "executers/MSDeployExecuter.h"

namespace rtq {
namespace {

using MSProbe = test::ExecuterProbe<MSDeployExecuter>;

constexpr const char* kKey = "SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3";

// Writes the Web Deploy key into one registry view and removes it again.
class RealRegistryPath : public ::testing::Test {
protected:
    ~RealRegistryPath() override {
        removeKey(KEY_WOW64_32KEY);
        removeKey(KEY_WOW64_64KEY);
    }

    // The result is ignored, so removing a key that is not there does no harm.
    static void removeKey(REGSAM nView) {
        ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kKey, nView, 0);
    }

    // Returns void because the ASSERT macros need it; a failed one leaves only this function, and
    // the calling test goes on.
    static void store(REGSAM nView, const char* cName, const std::string& cValue) {
        HKEY hKey = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | nView, nullptr, &hKey,
                                    nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ value includes the terminating null, so "C:\WD" is written as 6
        // bytes.
        ASSERT_EQ(::RegSetValueExA(hKey, cName, 0, REG_SZ, reinterpret_cast<const BYTE*>(cValue.c_str()),
                                   static_cast<DWORD>(cValue.size() + 1)),
                  ERROR_SUCCESS);
        ::RegCloseKey(hKey);
    }

    static MaybeText exePath() {
        test::RecordingPrinter oPrinter;
        MSProbe oExecuter("src", std::nullopt, Document::parse("<Platform/>"), oPrinter);
        MaybeText cPath = oExecuter.getExeFilePath();
        EXPECT_TRUE(oPrinter.aCalls.empty());
        return cPath;
    }
};

TEST_F(RealRegistryPath, WithoutTheKeyWebDeployIsNotFound) {
    // The real registry may already hold this key, so the view that the lookup reads is emptied
    // first.
    removeKey(KEY_WOW64_32KEY);
    EXPECT_EQ(exePath(), std::nullopt);
}

TEST_F(RealRegistryPath, JoinsTheStoredFolderAndTheProgramName) {
    struct Case {
        std::string cStored;
        MaybeText cExpected;
    };
    const Case aCases[] = {
        {"C:\\Program Files\\IIS\\Microsoft Web Deploy V3\\", "C:\\Program Files\\IIS\\Microsoft Web Deploy V3\\msdeploy.exe"},
        {"C:\\WD", "C:\\WDmsdeploy.exe"},
        {"", "msdeploy.exe"},
        {std::string(1023, 'x') + "\\", std::nullopt},
    };
    for (const Case& oCase : aCases) {
        store(KEY_WOW64_32KEY, "InstallPath", oCase.cStored);
        EXPECT_EQ(exePath(), oCase.cExpected) << oCase.cStored.size();
    }
}

TEST_F(RealRegistryPath, AKeyOnlyInThe64BitViewIsNotFound) {
    BOOL bWow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &bWow64));
    // Only a 32-bit process on 64-bit Windows passes here. Its default view is the 32-bit one,
    // which is why a key stored in the other view must stay unseen.
    ASSERT_TRUE(bWow64) << "these tests need a 64-bit Windows (or Wine) prefix to have two registry views";
    store(KEY_WOW64_64KEY, "InstallPath", "C:\\Only64\\");
    EXPECT_EQ(exePath(), std::nullopt);
}

}  // namespace
}  // namespace rtq
