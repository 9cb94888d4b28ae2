/*
 * Tests the provider's classes directly, from forming the deploy file name up to a whole run over
 * temporary folders. For the runs, a fixture swaps the table's default executer for one that
 * writes to a journal, so a test can see which platforms got an executer, which of them ran and
 * what was printed, without deploying anything. Order matters in these runs: the tests pin at
 * which platform a run stops and which lines were printed by then. The last tests check that class
 * objects are built once when several threads ask for them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "descriptor/FileApi.h"
#include "executers/FtpDeployExecuter.h"
#include "executers/MSDeployExecuter.h"
#include "provider/DeployProvider.h"
#include "provider/ExecuterTable.h"
#include "support/TestPlatform.h"
#include "support/AllAtOnce.h"
#include "support/RecordingPrinter.h"
#include "support/TempFolder.h"

namespace rtq {
namespace {

// Opens the provider's protected operations to the tests, and lets a test
// put an executer class of its own in the place of the default one.
class ProviderProbe : public DeployProvider {
public:
    using DeployProvider::calcFilePath;
    using DeployProvider::getDeploy;
    using DeployProvider::getProvideExecuter;
    using DeployProvider::loadFile;

    static const ExecuterClass* defaultExecuter() {
        // Called for its effect: the provider class exists by the time the table is read.
        DEPLOYPROVIDER();
        return &executerTable().pDefault();
    }

    // The assembled table with oClass as its default.
    class ScopedExecuter {
    public:
        // s_pDefault is set in the body, after _Previous has saved the value it had. The
        // destructor puts that value back, so scopes can be nested.
        explicit ScopedExecuter(const ExecuterClass& oClass)
            : _Previous(s_pDefault),
              _Table{assembledExecuterTable().aChoices, &installedDefault},
              _Scope(_Table) {
            s_pDefault = &oClass;
        }
        ~ScopedExecuter() { s_pDefault = _Previous; }

    private:
        // The table takes a static function, which has no object to read from, so the class to
        // return is kept in a static pointer and looked up at each call.
        static const ExecuterClass& installedDefault() { return *s_pDefault; }
        static inline const ExecuterClass* s_pDefault = nullptr;

        const ExecuterClass* _Previous;
        ExecuterTable _Table;
        // Declared last because it is built from _Table: members are initialised in this order and
        // destroyed in reverse, so the scope ends while its table still exists.
        ScopedExecuterTable _Scope;
    };
};

// What the test executers saw and did, in order.
struct Journal {
    struct Created {
        Text cSourcePath;
        // No value both for a missing platform entry and for an entry without a Name.
        MaybeText cName;
        bool bHasPlatformNode;
        bool bRan = false;
    };
    std::vector<Created> aCreated;
    std::vector<bool> aResults;  // what the n-th run returns; true past the end
    std::size_t nRuns = 0;
};

class JournalExecuter : public Executer {
public:
    // Keeps an index and not a reference to its entry, because aCreated may move its elements when
    // it grows.
    JournalExecuter(Journal& oJournal, std::size_t nIndex) : _Journal(oJournal), _Index(nIndex) {}
    bool run() override {
        _Journal.aCreated[_Index].bRan = true;
        // The old count picks the result. With aResults holding just false, run 0 fails and run 1,
        // past the end, succeeds.
        std::size_t nRun = _Journal.nRuns++;
        return nRun < _Journal.aResults.size() ? _Journal.aResults[nRun] : true;
    }

private:
    Journal& _Journal;
    std::size_t _Index;
};

class DeployProviderRun : public ::testing::Test {
protected:
    // The factory captures this and fills _Journal, so the fixture must stay in place as long as
    // the class is installed. _Class is declared before _Scope, so it is built before it is
    // installed and destroyed after it is removed.
    DeployProviderRun()
        : _Class("JournalExecuter",
                 [this](const Text& cSourcePath, const std::optional<Element>& oPlatform,
                        const Document& oPlatformFile, Printer&) -> std::unique_ptr<Executer> {
                     _Journal.aCreated.push_back(
                         {cSourcePath, oPlatform ? oPlatform->member("Name").text() : std::nullopt,
                          oPlatformFile.member("Platform").has_value()});
                     // The entry was just added, so the last index is its own: 0 for the first
                     // executer, 1 for the second.
                     return std::make_unique<JournalExecuter>(_Journal, _Journal.aCreated.size() - 1);
                 }),
          _Scope(_Class) {}

    std::string sourcePath(std::string_view cDeployment, std::string_view cName) const {
        const char c = platformFileApi().cSeparator;
        // base() ends with a separator, so a base of /tmp/t/ gives /tmp/t/.deploy/default/web for
        // deployment default and name web.
        return _Folder.base() + ".deploy" + c + std::string(cDeployment) + c + std::string(cName);
    }

    void writePlatform(std::string_view cName) const {
        _Folder.write(cName, "<Platform><Host Role='web' name='h'/></Platform>");
    }

    bool run(std::string_view cProject, MaybeText cDeployment) {
        return DeployProvider::run(_Folder.base(), Text(cProject), cDeployment, _Printer);
    }

    test::TempFolder _Folder;
    test::RecordingPrinter _Printer;
    Journal _Journal;
    ExecuterClass _Class;
    ProviderProbe::ScopedExecuter _Scope;
};

TEST(CalcFilePath, FormsTheDeployFileName) {
    struct Case {
        const char* cName;
        const char* cDeployName;
        const char* cExpected;
    };
    // The name loses its last extension and is put in lower case; a deployment other than default,
    // in whatever letter case, is added as it stands. So SHOP.PRJ with Live.EU gives shop, then
    // shop.Live.EU.deploy, while .project leaves an empty name and gives .deploy. Blanks are not
    // trimmed at this level: default with a blank before it counts as another name.
    const Case aCases[] = {
        {"Shop.Project", "default", "C:\\work\\shop.deploy"},
        {"Shop.Project", "Default", "C:\\work\\shop.deploy"},
        {"Shop.Project", "DEFAULT", "C:\\work\\shop.deploy"},
        {"Shop.Project", "Staging", "C:\\work\\shop.Staging.deploy"},
        {"App.Web.Project", "default", "C:\\work\\app.web.deploy"},
        {"App", "default", "C:\\work\\app.deploy"},
        {".project", "default", "C:\\work\\.deploy"},
        {"SHOP.PRJ", "Live.EU", "C:\\work\\shop.Live.EU.deploy"},
        {"Shop.Project", " default", "C:\\work\\shop. default.deploy"},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(ProviderProbe::calcFilePath("C:\\work\\", oCase.cName, oCase.cDeployName, ".deploy"),
                  oCase.cExpected)
            << oCase.cName << " / " << oCase.cDeployName;
    }
}

TEST(GetPlatforms, YieldsAListInDocumentOrderOrNoValue) {
    // Turns the list into names and passes a missing list on as no value, so a test can tell it
    // from an empty one.
    auto names = [](const char* cText) -> std::optional<std::vector<std::string>> {
        auto aPlatforms = DeployProvider::getPlatforms(Document::parse(cText));
        if (!aPlatforms) {
            return std::nullopt;
        }
        std::vector<std::string> aNames;
        for (const Element& oPlatform : *aPlatforms) {
            aNames.push_back(oPlatform.member("Name").text().value_or("?"));
        }
        return aNames;
    };
    EXPECT_EQ(names("<Deploy><Platform Name='one'/></Deploy>"), std::vector<std::string>{"one"});
    EXPECT_EQ(names("<Deploy><Platform Name='a'/><X/><Platform Name='b'/><Platform Name='c'/></Deploy>"),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(names("<Deploy/>"), std::nullopt);
    EXPECT_EQ(names("<Deploy><Platforms/></Deploy>"), std::nullopt);
    EXPECT_EQ(names("<Other><Platform Name='a'/></Other>"), std::nullopt);
    EXPECT_EQ(DeployProvider::getPlatforms(std::nullopt), std::nullopt);
    EXPECT_FALSE(ProviderProbe::getDeploy(std::nullopt).has_value());
}

TEST(GetProvideExecuter, ChoosesByProviderInAnyLetterCase) {
    const ExecuterClass* pDefault = ProviderProbe::defaultExecuter();
    ASSERT_EQ(pDefault, &MSDeployExecuter::MSDEPLOYEXECUTER());
    const ExecuterClass* pFtp = &FtpDeployExecuter::FTPDEPLOYEXECUTER();
    struct Case {
        const char* cPlatform;
        const ExecuterClass* pExpected;
    };
    // Only the letter case is forgiven: ftp and ftpdeploy with a blank behind it are other names,
    // and an unknown, empty or missing provider gets the default without an error.
    const Case aCases[] = {
        {"<Platform Provider='ftpdeploy'/>", pFtp},   {"<Platform Provider='FTPDeploy'/>", pFtp},
        {"<Platform Provider='FtpDeploy'/>", pFtp},   {"<Platform Provider='ftp'/>", pDefault},
        {"<Platform Provider='webdeploy'/>", pDefault}, {"<Platform Provider=''/>", pDefault},
        {"<Platform Provider='ftpdeploy '/>", pDefault}, {"<Platform/>", pDefault},
    };
    for (const Case& oCase : aCases) {
        // The parsed document is gone after this line, so the Element has to keep alive what it
        // refers to.
        Element oPlatform = *Document::parse(oCase.cPlatform).member("Platform");
        EXPECT_EQ(&ProviderProbe::getProvideExecuter(oPlatform), oCase.pExpected) << oCase.cPlatform;
    }
}

TEST(LoadFile, ReportsEveryFailureOnOneLine) {
    test::TempFolder oFolder;
    const std::string cMissing = oFolder.file("missing.deploy");
    const std::string cFolder = oFolder.folder("folder.deploy");
    const std::string cEmpty = oFolder.write("empty.deploy", "");
    const std::string cBroken = oFolder.write("broken.deploy", "<Deploy><Platform></Deploy>");
    const std::string cText = oFolder.write("text.deploy", "just words");
    struct Case {
        std::string cFile;
        std::string cLinePrefix;
    };
    const Case aCases[] = {
        {cMissing, "Error " + std::to_string(test::testPlatform().nMissingFile) + " reading file " + cMissing + "\r\n"},
        {cFolder, "Error " + std::to_string(test::testPlatform().nFolderAsFile) + " reading file " + cFolder + "\r\n"},
        {cEmpty, "Error parsing file " + cEmpty + " description: "},
        {cBroken, "Error parsing file " + cBroken + " description: "},
        {cText, "Error parsing file " + cText + " description: "},
    };
    for (const Case& oCase : aCases) {
        test::RecordingPrinter oPrinter;
        EXPECT_FALSE(ProviderProbe::loadFile(oCase.cFile, oPrinter).has_value()) << oCase.cFile;
        ASSERT_EQ(oPrinter.aCalls.size(), 1u) << oCase.cFile;
        const std::string& cLine = oPrinter.aCalls[0];
        // A prefix with CR LF is a whole line and is compared in full. The other cases give only
        // the start, because the description after it is the reader's wording.
        if (oCase.cLinePrefix.ends_with("\r\n")) {
            EXPECT_EQ(cLine, oCase.cLinePrefix);
        } else {
            // A parse error: the prefix, a description of the reader's own, CR LF.
            EXPECT_EQ(cLine.substr(0, oCase.cLinePrefix.size()), oCase.cLinePrefix);
            // The 2 is the CR LF, so anything longer than that holds a description that is not
            // empty.
            EXPECT_GT(cLine.size(), oCase.cLinePrefix.size() + 2);
            EXPECT_EQ(cLine.substr(cLine.size() - 2), "\r\n");
        }
    }
}

TEST(LoadFile, ParseErrorCarriesTheReadersDescription) {
    test::TempFolder oFolder;
    const std::string cFile = oFolder.write("broken.deploy", "<Deploy><Platform></Deploy>");
    test::RecordingPrinter oPrinter;
    ProviderProbe::loadFile(cFile, oPrinter);
    std::string cExpected;
    // Parsing the same text directly gives the description to expect. If parse did not throw,
    // cExpected would stay empty and the assertion below would stop the test.
    try {
        Document::parse("<Deploy><Platform></Deploy>");
    } catch (const XmlError& oError) {
        cExpected = "Error parsing file " + cFile + " description: " + oError.Description + "\r\n";
    }
    ASSERT_FALSE(cExpected.empty());
    EXPECT_EQ(oPrinter.aCalls, std::vector<std::string>{cExpected});
}

TEST(LoadFile, LoadsAWellFormedFileSilently) {
    test::TempFolder oFolder;
    test::RecordingPrinter oPrinter;
    auto oDocument = ProviderProbe::loadFile(oFolder.write("a.deploy", "<Deploy><Platform Name='p'/></Deploy>"), oPrinter);
    ASSERT_TRUE(oDocument.has_value());
    EXPECT_TRUE(oDocument->member("Deploy").has_value());
    EXPECT_TRUE(oPrinter.aCalls.empty());
}

TEST_F(DeployProviderRun, AbsentEmptyOrBlankDeploymentIsDefault) {
    _Folder.write("shop.deploy", "<Deploy><Platform Name='web.platform' Role='web'/></Deploy>");
    writePlatform("web.platform");
    // No value, an empty name and one of blanks and a tab must all come out as default, in the
    // file name as well as in the source path. Journal and printer are cleared each round, since
    // one fixture serves the whole loop.
    for (MaybeText cDeployment : {MaybeText(), MaybeText(""), MaybeText("  \t ")}) {
        _Journal = Journal();
        _Printer.aCalls.clear();
        EXPECT_TRUE(run("Shop.Project", cDeployment));
        ASSERT_EQ(_Journal.aCreated.size(), 1u);
        EXPECT_EQ(_Journal.aCreated[0].cSourcePath, sourcePath("default", "web.platform"));
        EXPECT_EQ(_Journal.aCreated[0].cName, "web.platform");
        EXPECT_TRUE(_Journal.aCreated[0].bHasPlatformNode);
        EXPECT_TRUE(_Journal.aCreated[0].bRan);
        EXPECT_EQ(_Printer.aCalls, std::vector<std::string>{"Load platform file " + _Folder.base() + "web.platform\r\n"});
    }
}

TEST_F(DeployProviderRun, DefaultInAnyCaseNamesTheFileButKeepsItsCaseInSourcePaths) {
    _Folder.write("shop.deploy", "<Deploy><Platform Name='p' Role='web'/></Deploy>");
    _Folder.write("shop.Staging.deploy", "<Deploy><Platform Name='p' Role='web'/></Deploy>");
    writePlatform("p");
    // The two uses of the name differ: DEFAULT opens shop.deploy, yet the source path has DEFAULT
    // as its folder. Staging is used unchanged in both.
    for (const char* cDeployment : {"Default", "DEFAULT", "Staging"}) {
        _Journal = Journal();
        EXPECT_TRUE(run("Shop.Project", MaybeText(cDeployment))) << cDeployment;
        ASSERT_EQ(_Journal.aCreated.size(), 1u);
        EXPECT_EQ(_Journal.aCreated[0].cSourcePath, sourcePath(cDeployment, "p"));
    }
}

TEST_F(DeployProviderRun, DeploysEveryPlatformInDocumentOrder) {
    _Folder.write("shop.deploy",
                  "<Deploy><Platform Name='one' Role='r'/><Platform Name='two' Role='r'/>"
                  "<Platform Name='three' Role='r'/></Deploy>");
    for (const char* cName : {"one", "two", "three"}) {
        writePlatform(cName);
    }
    EXPECT_TRUE(run("shop.prj", std::nullopt));
    ASSERT_EQ(_Journal.aCreated.size(), 3u);
    EXPECT_EQ(_Journal.aCreated[0].cName, "one");
    EXPECT_EQ(_Journal.aCreated[1].cName, "two");
    EXPECT_EQ(_Journal.aCreated[2].cName, "three");
    EXPECT_EQ(_Journal.nRuns, 3u);
    EXPECT_EQ(_Printer.aCalls, (std::vector<std::string>{
                                   "Load platform file " + _Folder.base() + "one\r\n",
                                   "Load platform file " + _Folder.base() + "two\r\n",
                                   "Load platform file " + _Folder.base() + "three\r\n",
                               }));
}

TEST_F(DeployProviderRun, AfterAFailedPlatformTheRestIsLoadedButNotRun) {
    _Folder.write("shop.deploy", "<Deploy><Platform Name='one'/><Platform Name='two'/><Platform Name='three'/></Deploy>");
    for (const char* cName : {"one", "two", "three"}) {
        writePlatform(cName);
    }
    // Only run 0 fails; a run of the second platform would succeed, so bRan staying false shows
    // that it was skipped and did not fail.
    _Journal.aResults = {false};
    EXPECT_FALSE(run("shop.prj", std::nullopt));
    ASSERT_EQ(_Journal.aCreated.size(), 3u);
    EXPECT_TRUE(_Journal.aCreated[0].bRan);
    EXPECT_FALSE(_Journal.aCreated[1].bRan);
    EXPECT_FALSE(_Journal.aCreated[2].bRan);
    // All three load lines are still printed, so later platform files are checked even though
    // nothing more is run.
    EXPECT_EQ(_Printer.aCalls.size(), 3u);
}

TEST_F(DeployProviderRun, AMissingPlatformFileEndsTheRunAtOnce) {
    _Folder.write("shop.deploy", "<Deploy><Platform Name='one'/><Platform Name='two'/><Platform Name='three'/></Deploy>");
    writePlatform("one");
    writePlatform("three");
    EXPECT_FALSE(run("shop.prj", std::nullopt));
    // Platforms are taken one at a time and not checked up front: one has already run when two is
    // found missing, and three is not reached although its file exists.
    ASSERT_EQ(_Journal.aCreated.size(), 1u);
    EXPECT_TRUE(_Journal.aCreated[0].bRan);
    EXPECT_EQ(_Printer.aCalls, (std::vector<std::string>{
                                   "Load platform file " + _Folder.base() + "one\r\n",
                                   "Missing platform file " + _Folder.base() + "two\r\n",
                               }));
}

TEST_F(DeployProviderRun, AFolderIsNoPlatformFile) {
    _Folder.write("shop.deploy", "<Deploy><Platform Name='web'/></Deploy>");
    // The path exists but is a folder, so a mere test for existence would let it through.
    _Folder.folder("web");
    EXPECT_FALSE(run("shop.prj", std::nullopt));
    EXPECT_TRUE(_Journal.aCreated.empty());
    EXPECT_EQ(_Printer.aCalls, std::vector<std::string>{"Missing platform file " + _Folder.base() + "web\r\n"});
}

TEST_F(DeployProviderRun, AMissingPlatformFileAfterAFailureStillEndsTheRun) {
    _Folder.write("shop.deploy", "<Deploy><Platform Name='one'/><Platform Name='two'/><Platform Name='three'/></Deploy>");
    writePlatform("one");
    writePlatform("three");
    _Journal.aResults = {false};
    EXPECT_FALSE(run("shop.prj", std::nullopt));
    // A failed run lets the loop go on, a missing file ends it: two gets its message, but three
    // gets no executer.
    EXPECT_EQ(_Journal.aCreated.size(), 1u);
    EXPECT_EQ(_Printer.aCalls.back(), "Missing platform file " + _Folder.base() + "two\r\n");
}

TEST_F(DeployProviderRun, ABrokenPlatformFileIsReportedAfterItsLoadLine) {
    _Folder.write("shop.deploy", "<Deploy><Platform Name='one'/><Platform Name='two'/></Deploy>");
    // The file exists but is cut short, so it passes the check for a missing file and fails in the
    // parser.
    _Folder.write("one", "<Platform><Host");
    writePlatform("two");
    EXPECT_FALSE(run("shop.prj", std::nullopt));
    EXPECT_TRUE(_Journal.aCreated.empty());
    ASSERT_EQ(_Printer.aCalls.size(), 2u);
    EXPECT_EQ(_Printer.aCalls[0], "Load platform file " + _Folder.base() + "one\r\n");
    // rfind with position 0 can match only at the start, so a result of 0 means that the line
    // begins with this text.
    EXPECT_EQ(_Printer.aCalls[1].rfind("Error parsing file " + _Folder.base() + "one description: ", 0), 0u);
}

TEST_F(DeployProviderRun, DeployFilesWithoutPlatformsFailSilently) {
    // No Deploy root, or no Platform directly in it, gives false and no message at all.
    for (const char* cText : {"<Deploy/>", "<Deploy><Other/></Deploy>", "<Deployment><Platform Name='x'/></Deployment>"}) {
        _Folder.write("shop.deploy", cText);
        _Printer.aCalls.clear();
        EXPECT_FALSE(run("shop.prj", std::nullopt)) << cText;
        EXPECT_TRUE(_Printer.aCalls.empty()) << cText;
    }
    EXPECT_TRUE(_Journal.aCreated.empty());
}

TEST_F(DeployProviderRun, AnUnreadableDeployFileIsReportedByTheLoader) {
    EXPECT_FALSE(run("shop.prj", MaybeText("Live")));
    EXPECT_EQ(_Printer.aCalls, std::vector<std::string>{"Error " + std::to_string(test::testPlatform().nMissingFile) +
                                                        " reading file " + _Folder.base() + "shop.Live.deploy\r\n"});
}

TEST_F(DeployProviderRun, AnEntryWithoutNameStopsTheRunWithAMessage) {
    _Folder.write("shop.deploy", "<Deploy><Platform Name='one'/><Platform Role='x'/><Platform Name='three'/></Deploy>");
    writePlatform("one");
    writePlatform("three");
    EXPECT_FALSE(run("shop.prj", std::nullopt));
    ASSERT_EQ(_Journal.aCreated.size(), 1u);
    EXPECT_EQ(_Printer.aCalls, (std::vector<std::string>{
                                   "Load platform file " + _Folder.base() + "one\r\n",
                                   "Attribute name is missing in deploy file\r\n",
                               }));
}

TEST(DeployProviderClass, IsBuiltOnceUnderConcurrentFirstCalls) {
    const std::vector<const ClassObject*> aSeen =
        test::allAtOnce(16, [](std::size_t) { return &DeployProvider::DEPLOYPROVIDER(); });
    for (const ClassObject* pSeen : aSeen) {
        EXPECT_EQ(pSeen, aSeen[0]);
    }
    EXPECT_EQ(aSeen[0]->name(), "DeployProvider");
    EXPECT_EQ(ClassRegistry::find("DeployProvider"), aSeen[0]);
    EXPECT_EQ(ProviderProbe::defaultExecuter(), &MSDeployExecuter::MSDEPLOYEXECUTER());
}

TEST(ClassRegistry, BuildsAndInitialisesAClassOnceWhileOthersWait) {
    std::atomic<int> nBuilt{0};
    std::atomic<int> nInitialised{0};
    const std::vector<const ClassObject*> aSeen = test::allAtOnce(16, [&](std::size_t) {
        // The name must be new to the registry: for a class already built neither function would
        // run, and both counters would stay at 0.
        const ClassObject* pClass = &ClassRegistry::obtain(
            "ContendedClass",
            [&] {
                ++nBuilt;
                // The pause keeps the class unfinished long enough for the other threads to ask
                // for it meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return std::make_unique<ClassObject>("ContendedClass");
            },
            [&] {
                // Sleeps before counting, so a thread let in too early reads 0 at the check below.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++nInitialised;
            });
        // Nobody may see the class before its initialiser has finished.
        EXPECT_EQ(nInitialised.load(), 1);
        return pClass;
    });
    EXPECT_EQ(nBuilt.load(), 1);
    EXPECT_EQ(nInitialised.load(), 1);
    for (const ClassObject* pSeen : aSeen) {
        EXPECT_EQ(pSeen, aSeen[0]);
    }
}

}  // namespace
}  // namespace rtq
