/*
 * Checks how the executer finds msdeploy.exe through the InstallPath value, against a registry
 * held in memory. The fixture's tests fill the shared MemoryRegistry instance, then call
 * exePath(), which runs the lookup on a new executer and yields no value when nothing is found.
 * The last test works on a registry of its own, below the executer.
 */
#include <gtest/gtest.h>

#include "ExecuterProbe.h"
#include "executers/MSDeployExecuter.h"
#include "executers/MemoryRegistry.h"

namespace rtq {
namespace {

using MSProbe = test::ExecuterProbe<MSDeployExecuter>;

constexpr const char* kKey = "SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3";

class MemoryRegistryPath : public ::testing::Test {
protected:
    // The instance outlives each test, so what one test stored would otherwise be found by the
    // next, and the test that expects an empty registry would depend on the order of runs.
    ~MemoryRegistryPath() override { MemoryRegistry::instance().clear(); }

    MaybeText exePath() {
        test::RecordingPrinter oPrinter;
        MSProbe oExecuter("src", std::nullopt, Document::parse("<Platform/>"), oPrinter);
        MaybeText cPath = oExecuter.getExeFilePath();
        EXPECT_TRUE(oPrinter.aCalls.empty());
        // Checked on every lookup, so the paths that find nothing must close their key as well.
        EXPECT_EQ(MemoryRegistry::instance().openKeys(), 0u) << "the key must be closed";
        return cPath;
    }
};

TEST_F(MemoryRegistryPath, StartsEmptySoWebDeployIsNotFound) {
    EXPECT_EQ(exePath(), std::nullopt);
}

TEST_F(MemoryRegistryPath, JoinsTheStoredFolderAndTheProgramName) {
    struct Case {
        std::string cStored;
        MaybeText cExpected;
    };
    // The folder is joined as stored, with no separator added, and an empty one still counts as
    // found. The length limit lies between 1023 characters, which come back whole, and 1024, which
    // give no path at all rather than a shortened one.
    const Case aCases[] = {
        {"C:\\Web Deploy\\", "C:\\Web Deploy\\msdeploy.exe"},
        {"C:\\WD", "C:\\WDmsdeploy.exe"},
        {"", "msdeploy.exe"},
        {std::string(1022, 'x') + "\\", std::string(1022, 'x') + "\\msdeploy.exe"},
        {std::string(1023, 'x') + "\\", std::nullopt},
        {std::string(5000, 'x'), std::nullopt},
    };
    for (const Case& oCase : aCases) {
        MemoryRegistry::instance().setString(Advapi32::HKEY_LOCAL_MACHINE_KEY, kKey, "InstallPath", oCase.cStored);
        EXPECT_EQ(exePath(), oCase.cExpected) << oCase.cStored.size();
    }
}

TEST_F(MemoryRegistryPath, AKeyWithoutInstallPathIsNotFound) {
    MemoryRegistry::instance().setString(Advapi32::HKEY_LOCAL_MACHINE_KEY, kKey, "OtherValue", "C:\\x\\");
    EXPECT_EQ(exePath(), std::nullopt);
}

TEST_F(MemoryRegistryPath, MatchesKeysAndValuesWithoutRegardToCase) {
    MemoryRegistry::instance().setString(Advapi32::HKEY_LOCAL_MACHINE_KEY, "software\\microsoft\\iis extensions\\msdeploy\\3",
                                         "INSTALLPATH", "D:\\wd\\");
    EXPECT_EQ(exePath(), "D:\\wd\\msdeploy.exe");
}

TEST(MemoryRegistry, RefusesAQueryOnAKeyOpenedWithoutQueryAccess) {
    MemoryRegistry oRegistry;
    oRegistry.setString(Advapi32::HKEY_LOCAL_MACHINE_KEY, "k", "v", "text");
    Advapi32::Key hKey = 0;
    ASSERT_EQ(oRegistry.openKey(Advapi32::HKEY_LOCAL_MACHINE_KEY, "k", 0x20000, &hKey), 0);
    unsigned char aData[16];
    std::uint32_t nSize = sizeof(aData);
    EXPECT_EQ(oRegistry.queryValue(hKey, "v", nullptr, aData, &nSize), 5);
    EXPECT_EQ(oRegistry.closeKey(hKey), 0);
    // Closing the same handle a second time must report an error, not succeed again.
    EXPECT_EQ(oRegistry.closeKey(hKey), 6);
}

}  // namespace
}  // namespace rtq
