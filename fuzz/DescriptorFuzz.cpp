// Descriptor loading and every lookup that the provider and the executers
// make on the loaded tree. The input is a deploy file, optionally followed by
// a NUL byte and the platform file that every entry names (without one, the
// deploy file serves as its own platform file). Files and processes are
// tables of this program: nothing is read from disk and nothing is started.
#include <cstring>
#include <map>
#include <set>
#include <variant>

#include "ParameterOracle.h"
#include "descriptor/FileApi.h"
#include "executers/Advapi32.h"
#include "executers/MemoryRegistry.h"
#include "provider/DeployProvider.h"

namespace {

using namespace rtq;
using fuzz::expect;

constexpr const char* kBase = "/fuzz/";
constexpr const char* kDeployFile = "/fuzz/shop.deploy";
constexpr const char* kWebDeployFolder = "/opt/msdeploy/";

// The two files of one input.
struct Files {
    std::string cDeploy;
    std::string cPlatform;
    // The bytes of each open file: 1 the deploy file, 2 a platform file.
    std::map<FileApi::File, const std::string*> aOpen;
    int nLastError = 0;
};
// The functions in the FileApi table get no context argument, so they reach the files of the
// current input through this pointer.
Files* g_pFiles = nullptr;

// The path decides the outcome, so an input can steer the code into the failing branch by naming a
// platform file with "unreadable" in it or one that ends in a slash. Any other path than the
// deploy file's opens the platform text.
FileApi::File openRead(const char* cPath) {
    const std::string cFile(cPath);
    if (cFile.find("unreadable") != std::string::npos || cFile.back() == '/') {
        g_pFiles->nLastError = 2;
        return FileApi::NoFile;
    }
    const FileApi::File oFile = cFile == kDeployFile ? 1 : 2;
    // There is one number for the deploy file and one for all platform files. A second platform
    // file opened before the first is closed therefore fails here too, even under another name.
    expect(!g_pFiles->aOpen.count(oFile), "a file opened twice: " + cFile);
    g_pFiles->aOpen[oFile] = oFile == 1 ? &g_pFiles->cDeploy : &g_pFiles->cPlatform;
    g_pFiles->nLastError = 0;
    return oFile;
}

// Nothing here is meant to write, so creating a file fails with an error code of its own,
// different from that of a failed openRead.
FileApi::File create(const char*) {
    g_pFiles->nLastError = 5;
    return FileApi::NoFile;
}

bool size(FileApi::File oFile, std::uint64_t* pSize) {
    expect(g_pFiles->aOpen.count(oFile) == 1, "size of a file not open");
    *pSize = g_pFiles->aOpen[oFile]->size();
    return true;
}

// No position is kept: each read starts at the first byte again. A reader has to take the whole
// file in one call, with the count it got from size.
bool read(FileApi::File oFile, char* pBuffer, std::size_t nCount, std::size_t* pRead) {
    expect(g_pFiles->aOpen.count(oFile) == 1, "read of a file not open");
    const std::string& cText = *g_pFiles->aOpen[oFile];
    *pRead = std::min(nCount, cText.size());
    std::memcpy(pBuffer, cText.data(), *pRead);
    return true;
}

bool write(FileApi::File, const char*, std::size_t, std::size_t* pWritten) {
    *pWritten = 0;
    return false;
}

void close(FileApi::File oFile) {
    // erase returns how many entries it removed, so a second close of the same file gives 0 and
    // fails.
    expect(g_pFiles->aOpen.erase(oFile) == 1, "a file closed that is not open");
}

int lastError() {
    return g_pFiles->nLastError;
}

// The existence check is separate from opening: a path with "missing" in it is no file, while one
// with "unreadable" exists and then fails to open.
bool isFile(const char* cPath) {
    return std::string_view(cPath).find("missing") == std::string_view::npos;
}

const FileApi g_oFiles = {openRead, create, size, read, write, close, lastError, isFile, 12, '/'};

// The console runner's side: numbered handles, and tools that write one
// line and end, with status 1 when their host is named "fail".
struct Processes {
    std::set<Handle> aOpen;
    // Numbers are handed out upwards and not used again within an input. A handle used after its
    // close can therefore not be mistaken for a newer one.
    Handle hNext = 1;
    int nStarted = 0;
    int nWaited = 0;
    // How often each handle was read; readFile tells the first read from the later ones by it.
    std::map<Handle, int> aReads;
    bool bFailing = false;
};
Processes* g_pProcesses = nullptr;

Handle makeHandle() {
    g_pProcesses->aOpen.insert(g_pProcesses->hNext);
    return g_pProcesses->hNext++;
}

std::int32_t createPipe(Handle* phRead, Handle* phWrite, SecurityAttributes*, std::uint32_t) {
    *phRead = makeHandle();
    *phWrite = makeHandle();
    return 1;
}

// The copy gets a number of its own and the source stays open, whatever the options say. Both must
// be closed for the count at the end of the input to come out at none.
std::int32_t duplicateHandle(Handle, Handle hSource, Handle, Handle* phTarget, std::uint32_t, std::int32_t,
                             std::uint32_t) {
    expect(g_pProcesses->aOpen.count(hSource) == 1, "a handle duplicated that is not open");
    *phTarget = makeHandle();
    return 1;
}

Handle getCurrentProcess() {
    // This stands for the process itself and is not entered in aOpen, so code that tried to close
    // it would fail in closeHandle.
    return 0xFFFFFFFFu;
}

std::int32_t closeHandle(Handle hObject) {
    expect(g_pProcesses->aOpen.erase(hObject) == 1, "handle " + std::to_string(hObject) + " closed twice");
    return 1;
}

// Returns 0 for success, else an error code. The first read of a handle gives "done" and a line
// end, the next one a broken pipe, which is how Windows reports that the writing side is gone. A
// reader that did not stop at that code would loop.
std::uint32_t readFile(Handle hFile, char* pBuffer, std::uint32_t nCount, std::uint32_t* pRead) {
    expect(g_pProcesses->aOpen.count(hFile) == 1, "a read from a handle not open");
    expect(nCount == 1024, "a read of " + std::to_string(nCount) + " bytes");
    *pRead = 0;
    if (g_pProcesses->aReads[hFile]++ == 0) {
        std::memcpy(pBuffer, "done\n", 5);
        *pRead = 5;
        return 0;
    }
    return Kernel32::ERROR_BROKEN_PIPE_CODE;
}

bool startsWith(const std::string& cText, std::string_view cHead) {
    return cText.compare(0, cHead.size(), cHead) == 0;
}

// No value can bring in an argument of its own.
void checkArguments(const std::string& cExe, const std::vector<std::string>& aArguments) {
    // Built before the checks because each failure message shows the full list of arguments.
    const std::string cShown = cExe + " " + fuzz::shown(aArguments);
    if (cExe == "ftpdeploy.exe") {
        const char* const aHeads[] = {"-source=", "-dest=", "-Host=", "-UserName=", "-Password=", "-skip:directory="};
        expect(aArguments.size() >= 6, "ftpdeploy gets " + cShown);
        // The position of each head is checked, not just its presence. A host value of "a b" has
        // to arrive as the single argument "-Host=a b"; if it fell apart, the "b" would stand
        // where -UserName= is expected.
        for (std::size_t i = 0; i < 6; ++i) {
            expect(startsWith(aArguments[i], aHeads[i]), "ftpdeploy gets " + cShown);
        }
        // Then the host's optional files, each at most once and in this order.
        const char* const aFiles[] = {"-cacert=", "-knownhosts=", "-identity="};
        // nAt moves on only past a head that fits. With -cacert= and -identity= it goes from 6 to
        // 8 and all is accounted for. With the two swapped, -identity= is matched last, nAt stops
        // at 7 of 8, and the check below fails.
        std::size_t nAt = 6;
        for (const char* cHead : aFiles) {
            if (nAt < aArguments.size() && startsWith(aArguments[nAt], cHead)) {
                ++nAt;
            }
        }
        expect(nAt == aArguments.size(), "ftpdeploy gets " + cShown);
        return;
    }
    expect(cExe == std::string(kWebDeployFolder) + "msdeploy.exe", "an unknown tool started: " + cShown);
    // At least four arguments are required first, since the lines below index from the end of the
    // list.
    expect(aArguments.size() >= 4 && aArguments[0] == "-verb:sync" &&
               startsWith(aArguments[1], "-source:contentPath=") && startsWith(aArguments[2], "-dest:contentPath="),
           "msdeploy gets " + cShown);
    // The skip argument is last, or last but one before the flag. With five arguments and the flag
    // it is at index 3. With only four and the flag, index 2 is the -dest one, so a missing skip
    // is noticed.
    const bool bTrusting = aArguments.back() == "-allowUntrusted";
    expect(startsWith(aArguments[aArguments.size() - (bTrusting ? 2 : 1)], "-skip:directory="),
           "msdeploy gets " + cShown);
}

// Starts nothing: it checks that the three standard handles are open at this moment and that the
// parameters split into the arguments the tool expects. The process number it returns is the same
// for each start, and waitForExit accepts no other.
Kernel32::Process runShell(const char* cParameters, const char* cExe, bool bReturnAtOnce, bool,
                           const Handle* aStdHandles) {
    expect(bReturnAtOnce, "the launcher is to return at once");
    for (int i = 0; i < 3; ++i) {
        expect(g_pProcesses->aOpen.count(aStdHandles[i]) == 1, "the child gets a handle that is not open");
    }
    const std::vector<std::string> aArguments = WindowsArguments::split(cParameters);
    checkArguments(cExe, aArguments);
    // A search in the unsplit text, so a host such as "failover" fails as well. The flag holds for
    // the latest start only, and waitForExit turns it into the exit status.
    g_pProcesses->bFailing = std::string_view(cParameters).find("-Host=fail") != std::string_view::npos;
    ++g_pProcesses->nStarted;
    return 7;
}

// Each wait is counted, so that the end of an input can compare waits with starts.
bool waitForExit(Kernel32::Process nProcess, std::uint32_t* pExitCode) {
    expect(nProcess == 7, "waited for a process not started");
    ++g_pProcesses->nWaited;
    *pExitCode = g_pProcesses->bFailing ? 1 : 0;
    return true;
}

Text launchFailure() {
    return "not started";
}

// No wake-up object and nothing to end: nothing here cancels.
Handle createWakeup(Handle) {
    return NoHandle;
}

void wake(Handle) {}

// As createWakeup gives no object to wait for, this is the plain read, under the same checks.
std::uint32_t readFileOrWakeup(Handle hFile, Handle, char* pBuffer, std::uint32_t nCount, std::uint32_t* pRead) {
    return readFile(hFile, pBuffer, nCount, pRead);
}

void endProcess(Kernel32::Process, bool) {}

bool waitForEnd(Kernel32::Process, std::uint32_t) {
    return true;
}

Text launchedName(const char* cExe) {
    return cExe;
}

// The entries are matched to the members of Kernel32 by position, so their order must follow that
// struct. wake fills two places, as nothing has to be done in either.
const Kernel32 g_oKernel32 = {createPipe,   duplicateHandle, getCurrentProcess, closeHandle,      readFile,
                              runShell,     waitForExit,     launchFailure,     createWakeup,     wake,
                              wake,         readFileOrWakeup, endProcess,       waitForEnd,       launchedName};

// The provider's protected operations.
class ProviderProbe : public DeployProvider {
public:
    using DeployProvider::getProvideExecuter;
    using DeployProvider::loadFile;
};

// Each name is tried on each visited element as an attribute and as a child, wherever it would
// belong in a proper descriptor. Misplaced names are thus covered too.
const std::vector<std::string> kNames = {"Deploy", "Platform", "Host", "Name", "name", "Role", "Provider",
                                         "path", "skip", "webdeploy", "user", "password", "port", "sitename",
                                         "requires-secure-connect"};

// Member lookup and getAttribute agree: an attribute comes first, then the
// child elements of the name.
void checkLookups(const Element& oElement, int nDepth) {
    for (const std::string& cName : kNames) {
        const Member oMember = oElement.member(cName);
        const MaybeText cAttribute = oElement.getAttribute(cName);
        expect(oMember.text() == cAttribute, "member and attribute " + cName + " differ");
        expect(oMember.isText() == cAttribute.has_value(), "attribute " + cName + " is not the member");
        const std::optional<std::vector<Element>> aChildren = oMember.elements();
        expect(aChildren.has_value() == (oMember.isElement() || oMember.isList()), "elements of " + cName);
        // A single child has to come as an element; only two or more make a list.
        expect(!oMember.isList() || aChildren->size() > 1, "a list of one " + cName);
        if (aChildren) {
            for (const Element& oChild : *aChildren) {
                expect(sameName(oChild.name(), cName), "child " + std::string(oChild.name()) + " for " + cName);
                // The root is at depth 0 and elements down to depth 3 are visited. With all the
                // names tried at each level, the limit keeps a deeply nested input from taking too
                // long.
                if (nDepth < 3) {
                    checkLookups(oChild, nDepth + 1);
                }
            }
        }
        const std::optional<Element> oSection = oMember.element();
        const MaybeText cSectioned = oElement.getAttribute("path", cName);
        // The order of these branches is the rule under test: the element's own path first, then
        // the path of the one section of that name, then that of the first among several sections.
        if (oElement.getAttribute("path")) {
            expect(cSectioned == oElement.getAttribute("path"), "the element's own path must win");
        } else if (oSection) {
            expect(cSectioned == oSection->getAttribute("path"), "path from section " + cName);
        } else if (aChildren) {
            expect(cSectioned == aChildren->front().getAttribute("path"), "path from the first section " + cName);
        }
    }
}

// The host for the entry by the element tree's lists: the first of the
// Host elements whose Role attribute is the entry's; or the message why
// there is none.
std::variant<Element, std::string> expectedHost(const Element& oPlatform, const Document& oPlatformFile) {
    // The name serves the messages only, so an entry without one is no error here and shows as an
    // empty name.
    const std::string cName = oPlatform.member("Name").text().value_or("");
    const MaybeText cRole = oPlatform.member("Role").text();
    // The order of the checks matters, since a descriptor can lack several things at once and the
    // executer must report the same one. A missing role comes before a missing Platform node, and
    // that before missing hosts.
    if (!cRole) {
        return std::string("Attribute role is missing in deploy file");
    }
    const std::optional<Element> oNode = oPlatformFile.member("Platform");
    if (!oNode) {
        return "Platform node is missing in '" + cName + "' file";
    }
    const std::optional<std::vector<Element>> aHosts = oNode->member("Host").elements();
    if (!aHosts) {
        return "Hosts node is missing in '" + cName + "' file";
    }
    for (const Element& oHost : *aHosts) {
        // cRole is known to hold a value here, so a host without a Role does not match. Of several
        // hosts with the same role the first is taken.
        if (oHost.member("Role").text() == cRole) {
            return oHost;
        }
    }
    return "No host for role '" + *cRole + "' found in '" + cName + "' file.";
}

// Runs one executer class on one entry and holds its choice of host against expectedHost, which
// works it out from the tree alone. Only an executer that found its host goes on to the checks of
// its verdict and arguments.
template <typename Probe, typename Verdict, typename Arguments>
void checkExecuter(const Element& oPlatform, const Document& oPlatformFile, Verdict oVerdict, Arguments oArguments) {
    test::RecordingPrinter oPrinter;
    Probe oExecuter("/fuzz/.deploy/default/x", oPlatform, oPlatformFile, oPrinter);
    const std::variant<Element, std::string> oExpected = expectedHost(oPlatform, oPlatformFile);
    if (!oExecuter.initMembersForParameter()) {
        const std::string* pMessage = std::get_if<std::string>(&oExpected);
        // A failure must print exactly one message, the expected one; if a host was expected,
        // pMessage is null and the check fails as well.
        expect(pMessage && oPrinter.aCalls == std::vector<std::string>{*pMessage + "\r\n"},
               "host selection failed with " + oPrinter.all());
        return;
    }
    const Element* pHost = std::get_if<Element>(&oExpected);
    if (!pHost) {
        // fail does not return, so pHost can be used below without another check.
        fuzz::fail("a host selected where there is none: " + std::get<std::string>(oExpected));
    }
    expect(oPrinter.aCalls.empty(), "host selection printed " + oPrinter.all());
    // Both sides may be without a value: an attribute the host lacks must be missing in the
    // executer too, not replaced by one from another host.
    expect(oExecuter._HostName == pHost->getAttribute("name") && oExecuter._Port == pHost->getAttribute("port") &&
               oExecuter._SiteName == pHost->getAttribute("sitename") &&
               oExecuter._User == pHost->getAttribute("user") &&
               oExecuter._Password == pHost->getAttribute("password") &&
               oExecuter._SecureConnect == pHost->getAttribute("requires-secure-connect"),
           "the values of another host were taken");
    expect(oExecuter._Path == oPlatform.getAttribute("path", "webdeploy") &&
               oExecuter._Skip == oPlatform.getAttribute("skip", "webdeploy"),
           "path or skip not the entry's");
    fuzz::checkExecuter(oExecuter, oPrinter, oVerdict, oArguments);
}

// Loads the deploy file once more through the provider, now to look into the tree itself. The
// platform text is parsed directly; if it is not valid XML, oPlatformFile stays empty and only the
// checks that need no hosts are made.
void checkTree(const Files& oFiles) {
    test::RecordingPrinter oPrinter;
    const std::optional<Document> oDeploy = ProviderProbe::loadFile(kDeployFile, oPrinter);
    std::optional<Document> oPlatformFile;
    try {
        oPlatformFile = Document::parse(oFiles.cPlatform);
    } catch (const XmlError&) {
    }
    if (!oDeploy) {
        expect(oPrinter.aCalls.size() == 1 &&
                   startsWith(oPrinter.aCalls[0], std::string("Error parsing file ") + kDeployFile + " description: ") &&
                   oPrinter.aCalls[0].ends_with("\r\n"),
               "a failed load prints one line: " + oPrinter.all());
        return;
    }
    expect(oPrinter.aCalls.empty(), "a load printed " + oPrinter.all());
    const std::optional<std::vector<Element>> aPlatforms = DeployProvider::getPlatforms(oDeploy);
    if (std::optional<Element> oRoot = oDeploy->member("Deploy")) {
        checkLookups(*oRoot, 0);
    }
    if (!aPlatforms) {
        return;
    }
    // Having no platforms is told by an empty optional, so a list that is there must have an
    // entry.
    expect(!aPlatforms->empty(), "an empty list of platforms");
    // The limit of 16 entries bounds the time one input can take.
    for (std::size_t i = 0; i < aPlatforms->size() && i < 16; ++i) {
        const Element& oPlatform = (*aPlatforms)[i];
        const ExecuterClass& oClass = ProviderProbe::getProvideExecuter(oPlatform);
        const MaybeText cProvider = oPlatform.member("Provider").text();
        bool bFtp = false;
        // The length of "ftpdeploy" is asked for first, so a value with a blank after it counts as
        // another provider, whatever sameName makes of it. A missing or unknown provider leads to
        // MSDeployExecuter.
        if (cProvider && cProvider->size() == 9) {
            bFtp = sameName(*cProvider, "ftpdeploy");
        }
        expect(oClass.name() == (bFtp ? "FtpDeployExecuter" : "MSDeployExecuter"), "executer " + oClass.name());
        if (oPlatformFile) {
            // Both classes are tried on each entry, whichever one its provider selects, so an
            // input exercises the two of them at once.
            checkExecuter<fuzz::FtpProbe>(oPlatform, *oPlatformFile, fuzz::ftpVerdict, fuzz::ftpArguments);
            checkExecuter<fuzz::MSProbe>(oPlatform, *oPlatformFile, fuzz::msVerdict, fuzz::msArguments);
        }
    }
}

}  // namespace

// libFuzzer calls this once before the first input. The install path set here is the folder in
// which checkArguments expects msdeploy.exe.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryRegistry::instance().setString(Advapi32::HKEY_LOCAL_MACHINE_KEY,
                                         "SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3", "InstallPath",
                                         kWebDeployFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view cInput(reinterpret_cast<const char*>(pData), nSize);
    Files oFiles;
    // Only the first NUL byte splits: later ones stay in the platform text. Without any, find
    // gives npos and substr takes the whole input.
    const std::size_t nSplit = cInput.find('\0');
    oFiles.cDeploy = cInput.substr(0, nSplit);
    oFiles.cPlatform = nSplit == std::string_view::npos ? oFiles.cDeploy : std::string(cInput.substr(nSplit + 1));
    Processes oProcesses;
    // Both point to locals of this call, so they are set anew for each input and before the
    // provider runs, as the table functions use them unchecked.
    g_pFiles = &oFiles;
    g_pProcesses = &oProcesses;
    ScopedFileApi oFileScope(g_oFiles);
    ScopedKernel32 oKernelScope(g_oKernel32);

    test::RecordingPrinter oPrinter;
    const bool bDone = DeployProvider::run(kBase, "Shop.Project", std::nullopt, oPrinter);
    expect(oFiles.aOpen.empty(), "a descriptor file left open");
    expect(oProcesses.aOpen.empty(), std::to_string(oProcesses.aOpen.size()) + " handles left open");
    expect(oProcesses.nWaited == oProcesses.nStarted, "a tool not waited for");
    // This holds in one direction only: a run that failed may well have started tools.
    expect(!bDone || oProcesses.nStarted > 0, "a deployment succeeded without starting a tool");

    checkTree(oFiles);
    // Asked again because checkTree has loaded the deploy file a second time.
    expect(oFiles.aOpen.empty(), "a descriptor file left open");
    return 0;
}
