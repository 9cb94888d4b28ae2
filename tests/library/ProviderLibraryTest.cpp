/*
 * Tests the built library from the outside: a shared fixture loads it once, looks up
 * DEPLOYPROVIDER by name and keeps the pointer, and the tests call through the table of functions
 * which that pointer returns. Printed text is caught by a callback that stores each call. What the
 * library hands out (documents, platform lists, file text) goes back through its own free
 * functions. The later tests repeat the work with a folder and values outside ASCII, to compare
 * the ANSI entries with the UTF-8 ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "HostPlatform.h"
#include "rtq/deployment_provider.h"
#include "support/TestPlatform.h"
#include "support/AllAtOnce.h"
#include "support/TempFolder.h"

namespace rtq {
namespace {

// The library as a host meets it: loaded from its file, reached through its
// one export.
class LoadedLibrary : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so the library handle and the
    // entry pointer are static and shared by the tests.
    static void SetUpTestSuite() {
        std::string cError;
        s_pLibrary = hostPlatform().loadLibrary(RTQ_LIBRARY_FILE, cError);
        ASSERT_NE(s_pLibrary, nullptr) << cError;
        void* pEntry = hostPlatform().findFunction(s_pLibrary, "DEPLOYPROVIDER");
        ASSERT_NE(pEntry, nullptr);
        // Standard C++ does not promise a cast from an object pointer to a function pointer, so
        // the bytes are copied instead. This needs both kinds of pointer to have the same size.
        std::memcpy(&s_pEntry, &pEntry, sizeof(s_pEntry));
    }

    // A platform entry's value through platformValue, or no value.
    static std::optional<std::string> value(const rtq_platforms* pPlatforms, size_t nIndex, const char* cAttribute) {
        const char* cText = nullptr;
        size_t nLength = 0;
        if (!s_pEntry()->platformValue(pPlatforms, nIndex, cAttribute, &cText, &nLength)) {
            return std::nullopt;
        }
        // The length decides how much is copied, so an attribute that is present but empty gives
        // an empty string, which a caller can tell from no value.
        return std::string(cText, nLength);
    }

    // Function must be the exact type behind cName: the cast hides a mismatch from the compiler.
    // An unknown name gives a null pointer, which must not be called.
    template <typename Function>
    static Function named(const char* cName) {
        rtq_function pFunction = s_pEntry()->findName(cName);
        return reinterpret_cast<Function>(pFunction);
    }

    static inline void* s_pLibrary = nullptr;
    static inline rtq_DEPLOYPROVIDER_function s_pEntry = nullptr;
};

// The host side of an rtq_printer. The context pointer is the Collected itself, so it must outlive
// the calls made through that printer. One element per call lets a test check that a message came
// in one piece.
struct Collected {
    std::vector<std::string> aCalls;
    static void RTQ_CALL output(void* pContext, const char* cText, size_t nLength) {
        static_cast<Collected*>(pContext)->aCalls.emplace_back(cText, nLength);
    }
};

TEST_F(LoadedLibrary, YieldsTheDeployProviderClass) {
    const rtq_deploy_provider* pClass = s_pEntry();
    ASSERT_NE(pClass, nullptr);
    EXPECT_EQ(pClass->size, sizeof(rtq_deploy_provider));
    EXPECT_STREQ(pClass->name, "DeployProvider");
    EXPECT_STREQ(pClass->version, RTQ_VERSION);
    EXPECT_EQ(s_pEntry(), pClass);
}

TEST_F(LoadedLibrary, ConcurrentFirstCallsAllGetTheOneClass) {
    // Collects the answers of 16 calls and compares each with the first, so a second class object
    // built in a race would show as a different address.
    const std::vector<const rtq_deploy_provider*> aSeen = test::allAtOnce(16, [](std::size_t) { return s_pEntry(); });
    for (const rtq_deploy_provider* pSeen : aSeen) {
        EXPECT_EQ(pSeen, aSeen[0]);
    }
}

TEST_F(LoadedLibrary, MakesItsPublicNamesKnown) {
    std::set<std::string> aNames;
    // nameAt ends the list with a null pointer, which ends the loop. Each listed name must also
    // resolve, so the list and the lookup cannot drift apart.
    for (size_t i = 0; const char* cName = s_pEntry()->nameAt(i); ++i) {
        EXPECT_TRUE(aNames.insert(cName).second) << "listed twice: " << cName;
        EXPECT_NE(s_pEntry()->findName(cName), nullptr) << cName;
    }
    for (const char* cName : {"DEPLOYPROVIDER", "CONSOLEAPPEXECUTER", "DEPLOYEXECUTER", "MSDEPLOYEXECUTER",
                              "FTPDEPLOYEXECUTER", "READFILE", "WRITEFILE", "CreatePipe", "DuplicateHandle",
                              "GetCurrentProcess", "CloseHandle"}) {
        EXPECT_EQ(aNames.count(cName), 1u) << cName;
    }
    EXPECT_EQ(s_pEntry()->findName("RegOpenKeyExA"), nullptr) << "the registry bindings stay private";
    EXPECT_EQ(s_pEntry()->findName("NoSuchName"), nullptr);
    EXPECT_EQ(s_pEntry()->findName(nullptr), nullptr);
    EXPECT_EQ(named<rtq_DEPLOYPROVIDER_function>("DEPLOYPROVIDER")(), s_pEntry());
}

TEST_F(LoadedLibrary, ClassFunctionsNameTheirClassAndBase) {
    struct Case {
        const char* cFunction;
        const char* cName;
        const char* cBase;
    };
    for (const Case& oCase : {Case{"CONSOLEAPPEXECUTER", "ConsoleAppExecuter", nullptr},
                              Case{"DEPLOYEXECUTER", "DeployExecuter", "ConsoleAppExecuter"},
                              Case{"MSDEPLOYEXECUTER", "MSDeployExecuter", "DeployExecuter"},
                              Case{"FTPDEPLOYEXECUTER", "FtpDeployExecuter", "DeployExecuter"}}) {
        const rtq_class_info* pInfo = named<rtq_class_function>(oCase.cFunction)();
        ASSERT_NE(pInfo, nullptr) << oCase.cFunction;
        EXPECT_EQ(pInfo->size, sizeof(rtq_class_info));
        EXPECT_STREQ(pInfo->name, oCase.cName);
        // EXPECT_STREQ takes null pointers and holds two nulls to be equal, so the root class,
        // which has no base, is checked by the same line as the rest.
        EXPECT_STREQ(pInfo->base, oCase.cBase);
    }
}

TEST_F(LoadedLibrary, PipeFunctionsWorkThroughTheirNames) {
    auto pCreatePipe = named<rtq_CreatePipe_function>("CreatePipe");
    auto pDuplicate = named<rtq_DuplicateHandle_function>("DuplicateHandle");
    auto pCurrent = named<rtq_GetCurrentProcess_function>("GetCurrentProcess");
    auto pClose = named<rtq_CloseHandle_function>("CloseHandle");
    rtq_security_attributes oAttributes{12, 0, 1};
    unsigned int hRead = 0;
    unsigned int hWrite = 0;
    ASSERT_NE(pCreatePipe(&hRead, &hWrite, &oAttributes, 0), 0);
    EXPECT_NE(hRead, 0u);
    EXPECT_NE(hWrite, 0u);
    unsigned int hCopy = 0;
    ASSERT_NE(pDuplicate(pCurrent(), hWrite, pCurrent(), &hCopy, 0, 0, 2), 0);
    EXPECT_NE(hCopy, 0u);
    EXPECT_NE(hCopy, hWrite);
    for (unsigned int hHandle : {hCopy, hWrite, hRead}) {
        EXPECT_NE(pClose(hHandle), 0);
    }
}

TEST_F(LoadedLibrary, FileFunctionsWorkThroughTheirNames) {
    test::TempFolder oFolder;
    auto pWrite = named<rtq_WRITEFILE_function>("WRITEFILE");
    auto pRead = named<rtq_READFILE_function>("READFILE");
    const std::string cFile = oFolder.file("data.bin");
    int nError = -1;
    // The zero byte in the middle shows that the length counts and not the terminator: strlen
    // would stop after 1 of the 3 bytes.
    ASSERT_EQ(pWrite(cFile.c_str(), "a\0b", 3, &nError), 1);
    EXPECT_EQ(nError, 0);
    size_t nLength = 0;
    char* cText = pRead(cFile.c_str(), &nLength, &nError);
    ASSERT_NE(cText, nullptr);
    EXPECT_EQ(std::string(cText, nLength), std::string("a\0b", 3));
    EXPECT_EQ(cText[nLength], '\0');
    // The text was allocated inside the library, so it goes back through the library's freeText
    // and not through the test's own free.
    s_pEntry()->freeText(cText);

    EXPECT_EQ(pRead(oFolder.file("missing").c_str(), &nLength, &nError), nullptr);
    EXPECT_EQ(nError, test::testPlatform().nMissingFile);
    EXPECT_EQ(pWrite(oFolder.file("no/such/folder").c_str(), "x", 1, &nError), 0);
    EXPECT_EQ(nError, test::testPlatform().nMissingFolder);
}

TEST_F(LoadedLibrary, ReadsPlatformEntriesThroughHandles) {
    test::TempFolder oFolder;
    const std::string cFile = oFolder.write(
        "shop.deploy",
        "<Deploy><Platform Name='web' Role='w' Provider='ftpdeploy' path=''/><Platform Name='db'><webdeploy skip='x'/></Platform></Deploy>");
    Collected oCollected;
    rtq_printer oPrinter{&oCollected, Collected::output};
    const rtq_deploy_provider* pClass = s_pEntry();
    rtq_document* pDocument = pClass->loadDocument(cFile.c_str(), &oPrinter);
    ASSERT_NE(pDocument, nullptr);
    rtq_platforms* pPlatforms = pClass->getPlatforms(pDocument);
    // The document goes before the list is read, so the list must keep alive whatever its entries
    // need.
    pClass->freeDocument(pDocument);
    ASSERT_NE(pPlatforms, nullptr);
    ASSERT_EQ(pClass->platformCount(pPlatforms), 2u);

    EXPECT_EQ(value(pPlatforms, 0, "Name"), "web");
    EXPECT_EQ(value(pPlatforms, 0, "Provider"), "ftpdeploy");
    // The path attribute is present and empty, so it gives empty text, while skip on the next line
    // is absent and gives no value.
    EXPECT_EQ(value(pPlatforms, 0, "path"), "");
    EXPECT_EQ(value(pPlatforms, 0, "skip"), std::nullopt);
    EXPECT_EQ(value(pPlatforms, 1, "Name"), "db");
    // The entry has no skip of its own; the value comes from its webdeploy child.
    EXPECT_EQ(value(pPlatforms, 1, "skip"), "x");
    EXPECT_EQ(value(pPlatforms, 2, "Name"), std::nullopt);
    pClass->freePlatforms(pPlatforms);
    EXPECT_TRUE(oCollected.aCalls.empty());
}

// Resident memory as the system reports it, 0 where it does not.
std::size_t residentBytes() {
    // Linux gives sizes in pages here, the total first and the resident part second. Where the
    // file cannot be opened both numbers stay 0, and the comparison of two such readings still
    // holds.
    std::ifstream oStatm("/proc/self/statm");
    std::size_t nPages = 0;
    std::size_t nResident = 0;
    oStatm >> nPages >> nResident;
    return nResident * 4096;
}

TEST_F(LoadedLibrary, PlatformValueAgreesWithRunAndKeepsNothingPerCall) {
    test::TempFolder oFolder;
    // The first entry puts Name, Role, Provider and path on its webdeploy child but only Role on
    // itself, so each answer shows where it was read.
    const std::string cFile = oFolder.write(
        "shop.deploy",
        "<Deploy><Platform Role='w'><webdeploy Name='sneaky' Role='r' Provider='p' path='sp'/></Platform>"
        "<Platform Name='Primary server' name='web01' path='own'/></Deploy>");
    const rtq_deploy_provider* pClass = s_pEntry();
    rtq_document* pDocument = pClass->loadDocument(cFile.c_str(), nullptr);
    ASSERT_NE(pDocument, nullptr);
    rtq_platforms* pPlatforms = pClass->getPlatforms(pDocument);
    pClass->freeDocument(pDocument);
    ASSERT_NE(pPlatforms, nullptr);
    // run reads Name, Role and Provider from the entry alone.
    EXPECT_EQ(value(pPlatforms, 0, "Name"), std::nullopt);
    EXPECT_EQ(value(pPlatforms, 0, "name"), std::nullopt);
    EXPECT_EQ(value(pPlatforms, 0, "Role"), "w");
    EXPECT_EQ(value(pPlatforms, 0, "Provider"), std::nullopt);
    EXPECT_EQ(value(pPlatforms, 0, "path"), "sp");
    // Name and name are two attributes of this entry, and each spelling must find its own. PATH
    // has no exact match and falls back to path, so letter case is ignored only when no attribute
    // matches exactly.
    EXPECT_EQ(value(pPlatforms, 1, "Name"), "Primary server");
    EXPECT_EQ(value(pPlatforms, 1, "name"), "web01");
    EXPECT_EQ(value(pPlatforms, 1, "PATH"), "own");

    // A million answers: the same text every time, and no memory to speak of.
    const char* cFirst = nullptr;
    ASSERT_EQ(pClass->platformValue(pPlatforms, 1, "name", &cFirst, nullptr), 1);
    // Measured after the first call, so memory taken once does not count against the loop.
    const std::size_t nBefore = residentBytes();
    std::size_t nSame = 0;
    for (int i = 0; i < 1000000; ++i) {
        const char* cText = nullptr;
        pClass->platformValue(pPlatforms, 1, "name", &cText, nullptr);
        nSame += cText == cFirst;
    }
    EXPECT_EQ(nSame, 1000000u);
    // 8 MiB over a million calls leaves about 8 bytes a call, too little for a kept heap block
    // each time.
    EXPECT_LT(residentBytes(), nBefore + 8 * 1024 * 1024);
    EXPECT_EQ(std::string(cFirst), "web01");
    pClass->freePlatforms(pPlatforms);
}

TEST_F(LoadedLibrary, OffersTheFailureReportAndCancelAfterEveryEarlierMember) {
    const rtq_deploy_provider* pClass = s_pEntry();
    EXPECT_GE(pClass->size, offsetof(rtq_deploy_provider, cancel) + sizeof(pClass->cancel));
    // Members behind freeText leave the offsets of the earlier ones as they were, so a host built
    // with the shorter table still finds them.
    EXPECT_GT(offsetof(rtq_deploy_provider, lastFailure), offsetof(rtq_deploy_provider, freeText));
    ASSERT_NE(pClass->lastFailure, nullptr);
    ASSERT_NE(pClass->cancel, nullptr);
    const char* cFresh = "unset";
    // The report is kept per thread, so a new thread must see null whatever ran on this one. The
    // join makes the write to cFresh complete before it is read.
    std::thread([&] { cFresh = pClass->lastFailure(); }).join();
    EXPECT_EQ(cFresh, nullptr) << "no run on that thread yet";
    pClass->cancel();
    test::TempFolder oFolder;
    // The folder is empty, so the run fails either way; the check is that the report names the
    // unreadable file and not the cancel. Unlike the printed line, the report has no CR LF.
    EXPECT_EQ(pClass->run(oFolder.base().c_str(), "Shop.Project", nullptr, nullptr), 0);
    EXPECT_EQ(std::string(pClass->lastFailure()),
              "Error " + std::to_string(test::testPlatform().nMissingFile) + " reading file " + oFolder.base() +
                  "shop.deploy")
        << "a cancel before the run has no effect on it";
}

TEST_F(LoadedLibrary, DescriptorFailuresReachThePrinter) {
    test::TempFolder oFolder;
    const rtq_deploy_provider* pClass = s_pEntry();
    Collected oCollected;
    rtq_printer oPrinter{&oCollected, Collected::output};
    const std::string cMissing = oFolder.file("missing.deploy");
    EXPECT_EQ(pClass->loadDocument(cMissing.c_str(), &oPrinter), nullptr);
    EXPECT_EQ(oCollected.aCalls, std::vector<std::string>{"Error " + std::to_string(test::testPlatform().nMissingFile) +
                                                           " reading file " + cMissing + "\r\n"});
    EXPECT_EQ(pClass->loadDocument(cMissing.c_str(), nullptr), nullptr) << "no printer: nothing shown, no crash";

    rtq_document* pDocument = pClass->loadDocument(oFolder.write("empty.deploy", "<Deploy/>").c_str(), nullptr);
    ASSERT_NE(pDocument, nullptr);
    // A document without Platform entries gives a null list and not an empty one, so there is
    // nothing to free.
    EXPECT_EQ(pClass->getPlatforms(pDocument), nullptr);
    pClass->freeDocument(pDocument);
    EXPECT_EQ(pClass->getPlatforms(nullptr), nullptr);
}

TEST_F(LoadedLibrary, RunReportsThroughTheHostsPrinter) {
    test::TempFolder oFolder;
    Collected oCollected;
    rtq_printer oPrinter{&oCollected, Collected::output};
    EXPECT_EQ(s_pEntry()->run(oFolder.base().c_str(), "Shop.Project", nullptr, &oPrinter), 0);
    EXPECT_EQ(oCollected.aCalls, std::vector<std::string>{"Error " + std::to_string(test::testPlatform().nMissingFile) +
                                                           " reading file " + oFolder.base() + "shop.deploy\r\n"});
    EXPECT_EQ(s_pEntry()->run(oFolder.base().c_str(), "Shop.Project", "", nullptr), 0);
}

}  // namespace
}  // namespace rtq

namespace rtq {
namespace {

// A project in the folder "Müller €" whose one platform, "日本.platform", is
// missing; its values hold what the ANSI code page can and cannot take.
struct NonAsciiProject {
    test::TempFolder oFolder;
    std::filesystem::path oBase = oFolder.path() / std::filesystem::u8path("M\xC3\xBCller \xE2\x82\xAC");
    NonAsciiProject() {
        std::filesystem::create_directories(oBase);
        std::ofstream(oBase / "shop.deploy", std::ios::binary)
            << "<Deploy><Platform Name='\xE6\x97\xA5\xE6\x9C\xAC.platform' Role='web' Provider='ftpdeploy' "
               "user='\xC3\xBC' path='/\xE6\x97\xA5\xE6\x9C\xAC'/></Deploy>";
    }
    // The folder name is spelled as UTF-8 or as code page bytes, and the last character of the
    // temporary folder's base, its separator, is added again so that a file name can follow
    // directly.
    std::string base(bool bUtf8) const {
        return oFolder.base() + (bUtf8 ? "M\xC3\xBCller \xE2\x82\xAC" : test::testPlatform().cAnsiLatin) +
               (oFolder.base().back());
    }
};

TEST_F(LoadedLibrary, AnsiEntriesTakeAndGiveTheAnsiCodePageAndUtf8EntriesUtf8) {
    const test::TestPlatform& oPlatform = test::testPlatform();
    // The expected bytes below hold for one code page only, so the test stops if the process runs
    // with another.
    ASSERT_EQ(oPlatform.ansiCodePage(), oPlatform.nExpectedAnsiCodePage);
    const rtq_deploy_provider* pClass = s_pEntry();
    ASSERT_GE(pClass->size, offsetof(rtq_deploy_provider, writeFileUtf8) + sizeof(pClass->writeFileUtf8));
    NonAsciiProject oProject;
    const std::string cMissingUtf8 = "Missing platform file " + oProject.base(true) + "\xE6\x97\xA5\xE6\x9C\xAC.platform";
    // The ANSI entry: the base folder in the code page; the message with '?'
    // where the code page has no character.
    Collected oAnsi;
    rtq_printer oAnsiPrinter{&oAnsi, Collected::output};
    EXPECT_EQ(pClass->run(oProject.base(false).c_str(), "Shop.Project", nullptr, &oAnsiPrinter), 0);
    const std::string cMissingAnsi =
        "Missing platform file " + oProject.base(false) + oPlatform.cAnsiCjk + ".platform";
    EXPECT_EQ(oAnsi.aCalls, std::vector<std::string>{cMissingAnsi + "\r\n"});
    // The reason comes after the platform's Name.
    EXPECT_EQ(std::string(pClass->lastFailure()), oPlatform.cAnsiCjk + (".platform: " + cMissingAnsi));
    EXPECT_EQ(std::string(pClass->lastFailureUtf8()), "\xE6\x97\xA5\xE6\x9C\xAC.platform: " + cMissingUtf8);
    // The UTF-8 entry: UTF-8 in and out.
    Collected oUtf8;
    rtq_printer oUtf8Printer{&oUtf8, Collected::output};
    EXPECT_EQ(pClass->runUtf8(oProject.base(true).c_str(), "Shop.Project", nullptr, &oUtf8Printer), 0);
    EXPECT_EQ(oUtf8.aCalls, std::vector<std::string>{cMissingUtf8 + "\r\n"});
    EXPECT_EQ(std::string(pClass->lastFailureUtf8()), "\xE6\x97\xA5\xE6\x9C\xAC.platform: " + cMissingUtf8);
}

TEST_F(LoadedLibrary, AValueIsNeverHandedOutWithACharacterReplaced) {
    const test::TestPlatform& oPlatform = test::testPlatform();
    const rtq_deploy_provider* pClass = s_pEntry();
    NonAsciiProject oProject;
    rtq_document* pAnsi = pClass->loadDocument((oProject.base(false) + "shop.deploy").c_str(), nullptr);
    rtq_document* pUtf8 = pClass->loadDocumentUtf8((oProject.base(true) + "shop.deploy").c_str(), nullptr);
    ASSERT_NE(pAnsi, nullptr);
    ASSERT_NE(pUtf8, nullptr);
    rtq_platforms* pPlatforms = pClass->getPlatforms(pUtf8);
    ASSERT_NE(pPlatforms, nullptr);
    // "ü", in the code page or in UTF-8.
    EXPECT_EQ(value(pPlatforms, 0, "user"), oPlatform.bCjkFitsAnsi ? "\xC3\xBC" : "\xFC");
    const char* cText = nullptr;
    size_t nLength = 0;
    ASSERT_EQ(pClass->platformValueUtf8(pPlatforms, 0, "path", &cText, &nLength), 1);
    EXPECT_EQ(std::string(cText, nLength), "/\xE6\x97\xA5\xE6\x9C\xAC");
    if (oPlatform.bCjkFitsAnsi) {
        EXPECT_EQ(value(pPlatforms, 0, "path"), "/\xE6\x97\xA5\xE6\x9C\xAC");
    } else {
        // A message may carry '?' for a character that does not fit, but in a value that would
        // silently name something else. So the call gives no value and leaves the reason in
        // lastFailure.
        EXPECT_EQ(value(pPlatforms, 0, "path"), std::nullopt);
        EXPECT_EQ(std::string(pClass->lastFailure()), "the value of path does not fit the ANSI code page");
    }
    pClass->freePlatforms(pPlatforms);
    pClass->freeDocument(pAnsi);
    pClass->freeDocument(pUtf8);
    // The file functions: the path in the host's encoding.
    size_t nRead = 0;
    int nError = -1;
    char* cAnsiText = named<rtq_READFILE_function>("READFILE")((oProject.base(false) + "shop.deploy").c_str(), &nRead, &nError);
    char* cUtf8Text = pClass->readFileUtf8((oProject.base(true) + "shop.deploy").c_str(), &nRead, &nError);
    EXPECT_NE(cAnsiText, nullptr);
    EXPECT_NE(cUtf8Text, nullptr);
    EXPECT_EQ(nError, 0);
    pClass->freeText(cAnsiText);
    pClass->freeText(cUtf8Text);
    EXPECT_EQ(pClass->writeFileUtf8((oProject.base(true) + "w\xE6\x97\xA5.txt").c_str(), "x", 1, &nError), 1);
    // Looks for the file through std::filesystem and not through the library, so a name garbled on
    // writing could not be hidden by the same mistake on reading.
    EXPECT_TRUE(std::filesystem::exists(oProject.oBase / std::filesystem::u8path("w\xE6\x97\xA5.txt")));
}

}  // namespace
}  // namespace rtq
