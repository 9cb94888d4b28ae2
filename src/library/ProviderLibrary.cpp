// The C boundary of the library: the one export, the class object it
// yields, and the names made known while the library is loaded. No C++
// exception and no C++ type crosses it.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <utility>

#include "CallbackPrinter.h"
#include "NameTable.h"
#include "common/AsciiText.h"
#include "common/CodePages.h"
#include "common/FailureReport.h"
#include "descriptor/FileApi.h"
#include "descriptor/FileFunctions.h"
#include "executers/DeployExecuter.h"
#include "executers/FtpDeployExecuter.h"
#include "executers/MSDeployExecuter.h"
#include "provider/DeployProvider.h"
#include "runner/Cancellation.h"
#include "runner/ConsoleAppExecuter.h"
#include "runner/Kernel32.h"
#include "rtq/deployment_provider.h"

// The host holds this by pointer: loadDocumentIn creates it and freeDocument deletes it.
struct rtq_document {
    rtq::Document oDocument;
};

// Created by getPlatforms and deleted by freePlatforms, which also ends the texts kept in
// aAnsiValues.
struct rtq_platforms {
    // Each keeps its document, whose tree holds the texts platformValue
    // hands out.
    std::vector<rtq::Element> aPlatforms;
    // The values handed out in the ANSI code page, by index and attribute.
    mutable std::map<std::pair<size_t, rtq::Text>, rtq::Text> aAnsiValues;
};

namespace {

// The provider's own loader, reached from outside its class.
class DocumentLoader : public rtq::DeployProvider {
public:
    static std::optional<rtq::Document> load(const rtq::Text& cFile, rtq::Printer& oPrinter) {
        return loadFile(cFile, oPrinter);
    }
};

// A failure that escaped the library's own handling: the failure report
// says what it was, and so does the printer where there is one.
void reportInternalError(const char* cEntry, const char* cWhat, const rtq_printer* pPrinter, bool bAnsi) {
    // Building the message or calling the printer can itself throw. Such a second exception is
    // dropped here, since this runs inside guarded's handlers and would otherwise leave through
    // the C entry.
    try {
        rtq::FailureReport::clear();
        // Noted before the printer is called, so the reason is already in the report if printing
        // throws.
        rtq::FailureReport::note(std::string("Internal error in ") + cEntry + ": " + cWhat);
        if (pPrinter) {
            rtq::CallbackPrinter oPrinter(pPrinter, bAnsi);
            rtq::printLine(oPrinter, std::string("Internal error: ") + cWhat);
        }
    } catch (...) {
    }
}

// Runs oBody; an exception becomes oFailed, and its text the report's (and
// the printer's, in the entry's encoding).
template <typename Result, typename Body>
Result guarded(const char* cEntry, Result oFailed, Body oBody, const rtq_printer* pPrinter = nullptr,
               bool bAnsi = true) {
    // Result is deduced from oFailed, so callers cast nullptr to the pointer type they return; a
    // bare nullptr would deduce the wrong type. The ANSI and UTF-8 forms of an entry share one
    // cEntry name, as both go through the same inner function.
    try {
        return oBody();
    } catch (const std::exception& oError) {
        reportInternalError(cEntry, oError.what(), pPrinter, bAnsi);
    } catch (...) {
        reportInternalError(cEntry, "unknown error", pPrinter, bAnsi);
    }
    return oFailed;
}

// The encoding of the texts a host entry takes and gives: the ANSI code page
// (the entries hosts have always had) or UTF-8. Outside Windows both are the
// library's own texts, unchanged.
enum class HostEncoding { Ansi, Utf8 };

// A text of the host in the library's UTF-8; no value when it is not text
// in the host's encoding.
rtq::MaybeText fromHost(const char* cText, HostEncoding eEncoding) {
    // Null gives no value, just as untranslatable text does. Callers that accept null as an empty
    // text therefore pass "" in its place, and then a missing value can only mean a failed
    // conversion.
    if (!cText) {
        return std::nullopt;
    }
    if (eEncoding == HostEncoding::Utf8) {
        return rtq::Text(cText);
    }
    rtq::Text cResult;
    if (!rtq::codePages().ansiToUtf8(cText, cResult)) {
        return std::nullopt;
    }
    return cResult;
}

// Both run entries end here and differ only in the encoding. It checks the three texts, lets
// DeployProvider::run do the work, and turns its result into 1 or 0. After a 0 the failure report
// holds a reason; after a 1 it is empty.
int runIn(HostEncoding eEncoding, const char* cPath, const char* cName, const char* cDeployName,
          const rtq_printer* pPrinter) {
    return guarded("run", 0, [&] {
        rtq::CallbackPrinter oPrinter(pPrinter, eEncoding == HostEncoding::Ansi);
        rtq::FailureReport::clear();
        const std::pair<const char*, const char*> aTexts[] = {
            {cPath ? cPath : "", "the base folder"},
            {cName ? cName : "", "the project file name"},
            {cDeployName ? cDeployName : "", "the deployment name"},
        };
        for (const auto& [cText, cRole] : aTexts) {
            // This conversion is only a test, and its result is dropped. It must stay ahead of the
            // call to run, which dereferences the converted path and name without asking again.
            // The message can name the ANSI code page because a text that is not null always
            // passes as UTF-8.
            if (!fromHost(cText, eEncoding)) {
                const std::string cMessage = std::string(cRole) + " is not text in the ANSI code page";
                rtq::printLine(oPrinter, cMessage);
                rtq::FailureReport::note(cMessage);
                return 0;
            }
        }
        // A null deployment name stays without a value instead of becoming "", and run takes
        // either one as "default".
        rtq::MaybeText cDeploy;
        if (cDeployName) {
            cDeploy = fromHost(cDeployName, eEncoding);
        }
        const bool bDone = rtq::DeployProvider::run(*fromHost(cPath ? cPath : "", eEncoding),
                                                    *fromHost(cName ? cName : "", eEncoding), cDeploy, oPrinter);
        if (bDone) {
            rtq::FailureReport::clear();
        } else if (!rtq::FailureReport::text()) {
            // Fills in a general reason only when run left none, so a more exact one is not
            // covered.
            rtq::FailureReport::note("the deployment failed");
        }
        return bDone ? 1 : 0;
    }, pPrinter, eEncoding == HostEncoding::Ansi);
}

int RTQ_CALL providerRun(const char* cPath, const char* cName, const char* cDeployName,
                         const rtq_printer* pPrinter) {
    return runIn(HostEncoding::Ansi, cPath, cName, cDeployName, pPrinter);
}

int RTQ_CALL providerRunUtf8(const char* cPath, const char* cName, const char* cDeployName,
                             const rtq_printer* pPrinter) {
    return runIn(HostEncoding::Utf8, cPath, cName, cDeployName, pPrinter);
}

// In the ANSI code page: a reason is read by a person, so a character the
// code page cannot hold may show as '?'.
const char* RTQ_CALL lastFailure() {
    const char* cReason = rtq::FailureReport::text();
    if (!cReason) {
        return nullptr;
    }
    // One buffer per thread: the pointer returned is good until the same thread calls lastFailure
    // again, so a host that wants to keep the text must copy it.
    thread_local rtq::Text t_cAnsi;
    if (!rtq::codePages().utf8ToAnsi(cReason, true, t_cAnsi)) {
        // When the conversion fails, the reason goes out in UTF-8 rather than not at all.
        return cReason;
    }
    return t_cAnsi.c_str();
}

const char* RTQ_CALL lastFailureUtf8() {
    return rtq::FailureReport::text();
}

void RTQ_CALL cancel() {
    // Takes no handle and names no run. DeployProvider::run asks for the cancel between its steps
    // and then returns false with the reason "cancelled".
    rtq::Cancellation::cancelAll();
}

rtq_document* loadDocumentIn(HostEncoding eEncoding, const char* cFile, const rtq_printer* pPrinter) {
    return guarded("loadDocument", static_cast<rtq_document*>(nullptr), [&]() -> rtq_document* {
        rtq::CallbackPrinter oPrinter(pPrinter, eEncoding == HostEncoding::Ansi);
        rtq::MaybeText cPath = fromHost(cFile ? cFile : "", eEncoding);
        if (!cPath) {
            const char* cMessage = "the descriptor's path is not text in the ANSI code page";
            rtq::printLine(oPrinter, cMessage);
            rtq::FailureReport::clear();
            rtq::FailureReport::note(cMessage);
            return nullptr;
        }
        // The loader prints and notes its own read and parse failures, so here a failure only has
        // to become null.
        std::optional<rtq::Document> oDocument = DocumentLoader::load(*cPath, oPrinter);
        // Ownership passes to the host, which gives the object back through freeDocument.
        return oDocument ? new rtq_document{*oDocument} : nullptr;
    }, pPrinter, eEncoding == HostEncoding::Ansi);
}

rtq_document* RTQ_CALL loadDocument(const char* cFile, const rtq_printer* pPrinter) {
    return loadDocumentIn(HostEncoding::Ansi, cFile, pPrinter);
}

rtq_document* RTQ_CALL loadDocumentUtf8(const char* cFile, const rtq_printer* pPrinter) {
    return loadDocumentIn(HostEncoding::Utf8, cFile, pPrinter);
}

void RTQ_CALL freeDocument(rtq_document* pDocument) {
    // Null is allowed, as delete ignores it.
    delete pDocument;
}

// Null means that there is no document, that the provider found no Deploy or Platform entry, or
// that an exception was caught. No printer is passed to guarded, so an exception's text reaches
// the failure report alone.
rtq_platforms* RTQ_CALL getPlatforms(const rtq_document* pDocument) {
    return guarded("getPlatforms", static_cast<rtq_platforms*>(nullptr), [&]() -> rtq_platforms* {
        if (!pDocument) {
            return nullptr;
        }
        auto aPlatforms = rtq::DeployProvider::getPlatforms(pDocument->oDocument);
        if (!aPlatforms) {
            return nullptr;
        }
        auto* pList = new rtq_platforms;
        pList->aPlatforms = std::move(*aPlatforms);
        return pList;
    });
}

size_t RTQ_CALL platformCount(const rtq_platforms* pPlatforms) {
    // Null counts as empty, so a host can loop over the result of a failed getPlatforms without a
    // check of its own.
    return pPlatforms ? pPlatforms->aPlatforms.size() : 0;
}

// The values run itself reads of an entry, without the section fallback
// that the tools' own values (path, skip, ...) have.
bool readByRun(const char* cAttribute) {
    // Letter case does not matter: "provider" is found here and is read without a section, while
    // "path" is not and is looked up with "webdeploy" as its section.
    for (const char* cName : {"Name", "Role", "Provider"}) {
        if (rtq::AsciiText::sameIgnoringCase(cAttribute, cName)) {
            return true;
        }
    }
    return false;
}

// Returns 1 with the text and its length, or 0 with both outputs left as they were. The UTF-8 form
// hands out the pointer found in the tree; the ANSI form does so only where conversion changes
// nothing, as with plain ASCII.
int platformValueIn(HostEncoding eEncoding, const rtq_platforms* pPlatforms, size_t nIndex, const char* cAttribute,
                    const char** pText, size_t* pLength) {
    return guarded("platformValue", 0, [&] {
        // Valid indexes run from 0 to platformCount - 1; with three platforms, 3 is refused. The
        // index is unsigned, so a negative number from the host arrives as a huge one and is
        // refused too.
        if (!pPlatforms || !cAttribute || nIndex >= pPlatforms->aPlatforms.size()) {
            return 0;
        }
        rtq::MaybeText cName = fromHost(cAttribute, eEncoding);
        if (!cName) {
            return 0;
        }
        // The tree's own text: nothing is kept per call.
        const char* cValue =
            pPlatforms->aPlatforms[nIndex].findValue(*cName, readByRun(cName->c_str()) ? "" : "webdeploy");
        if (!cValue) {
            return 0;
        }
        if (eEncoding == HostEncoding::Ansi) {
            rtq::Text cAnsi;
            // False forbids replacement characters, unlike the true in lastFailure: a path with
            // '?' in it would name something else, whereas a reason stays readable.
            if (!rtq::codePages().utf8ToAnsi(cValue, false, cAnsi)) {
                // A value is never handed on with a character replaced.
                rtq::FailureReport::clear();
                rtq::FailureReport::note("the value of " + *cName + " does not fit the ANSI code page");
                return 0;
            }
            if (cAnsi != cValue) {
                // Kept with the list, so that asking again costs no memory.
                rtq::Text& cKept = pPlatforms->aAnsiValues[{nIndex, *cName}];
                cKept = std::move(cAnsi);
                cValue = cKept.c_str();
            }
        }
        // Either output may be null; with both null the call just tells whether the value can be
        // had.
        if (pText) {
            *pText = cValue;
        }
        if (pLength) {
            *pLength = std::strlen(cValue);
        }
        return 1;
    });
}

int RTQ_CALL platformValue(const rtq_platforms* pPlatforms, size_t nIndex, const char* cAttribute,
                           const char** pText, size_t* pLength) {
    return platformValueIn(HostEncoding::Ansi, pPlatforms, nIndex, cAttribute, pText, pLength);
}

int RTQ_CALL platformValueUtf8(const rtq_platforms* pPlatforms, size_t nIndex, const char* cAttribute,
                               const char** pText, size_t* pLength) {
    return platformValueIn(HostEncoding::Utf8, pPlatforms, nIndex, cAttribute, pText, pLength);
}

void RTQ_CALL freePlatforms(rtq_platforms* pPlatforms) {
    delete pPlatforms;
}

// The caller must cast the result back to the function's real type before calling it. An unknown
// name and a null name both give null.
rtq_function RTQ_CALL findName(const char* cName) {
    return guarded("findName", static_cast<rtq_function>(nullptr),
                   [&] { return cName ? rtq::NameTable::instance().find(cName) : nullptr; });
}

// A host can list the names by counting up from 0 until null comes back. The pointers belong to
// the library and must not be freed.
const char* RTQ_CALL nameAt(size_t nIndex) {
    return guarded("nameAt", static_cast<const char*>(nullptr),
                   [&] { return rtq::NameTable::instance().nameAt(nIndex); });
}

void RTQ_CALL freeText(char* cText) {
    // Matches the malloc in readFileIn. The host must use this entry and not its own free, because
    // it may be linked to another C runtime with another heap.
    std::free(cText);
}

// Null means failure, since even an empty text yields a buffer of one byte. No guarded is used
// here: the outcome is an error number for pError, and an exception of any kind is given as the
// platform's out-of-memory number.
char* readFileIn(HostEncoding eEncoding, const char* cFile, size_t* pLength, int* pError) {
    int nError = 0;
    char* cResult = nullptr;
    try {
        rtq::MaybeText cPath = fromHost(cFile ? cFile : "", eEncoding);
        rtq::MaybeText cText;
        if (!cPath) {
            nError = rtq::codePages().nNotTranslatable;
        } else {
            cText = rtq::READFILE(*cPath, nError);
        }
        if (cText) {
            // One byte more than the text, for a closing NUL: 5 bytes of text take 6. The text may
            // hold NULs of its own, so pLength, which leaves out the closing one, is the reliable
            // size.
            cResult = static_cast<char*>(std::malloc(cText->size() + 1));
            if (cResult) {
                std::memcpy(cResult, cText->data(), cText->size());
                cResult[cText->size()] = '\0';
                if (pLength) {
                    *pLength = cText->size();
                }
            } else {
                nError = rtq::fileApi().nNoMemory;
            }
        }
    } catch (...) {
        nError = rtq::fileApi().nNoMemory;
    }
    // Reached on success and failure alike, so a given pError is always written, while pLength is
    // set only when a text is returned.
    if (pError) {
        *pError = nError;
    }
    return cResult;
}

int writeFileIn(HostEncoding eEncoding, const char* cFile, const char* cText, size_t nLength, int* pError) {
    int nError = 0;
    bool bDone = false;
    try {
        if (rtq::MaybeText cPath = fromHost(cFile ? cFile : "", eEncoding)) {
            // The text is taken by length and needs no terminating NUL. A null cText counts as
            // empty whatever nLength says, so that no byte is read through it.
            bDone = rtq::WRITEFILE(*cPath, rtq::Text(cText ? cText : "", cText ? nLength : 0), nError);
        } else {
            nError = rtq::codePages().nNotTranslatable;
        }
    } catch (...) {
        nError = rtq::fileApi().nNoMemory;
    }
    if (pError) {
        *pError = nError;
    }
    return bDone ? 1 : 0;
}

char* RTQ_CALL readFile(const char* cFile, size_t* pLength, int* pError) {
    return readFileIn(HostEncoding::Ansi, cFile, pLength, pError);
}

char* RTQ_CALL readFileUtf8(const char* cFile, size_t* pLength, int* pError) {
    return readFileIn(HostEncoding::Utf8, cFile, pLength, pError);
}

int RTQ_CALL writeFile(const char* cFile, const char* cText, size_t nLength, int* pError) {
    return writeFileIn(HostEncoding::Ansi, cFile, cText, nLength, pError);
}

int RTQ_CALL writeFileUtf8(const char* cFile, const char* cText, size_t nLength, int* pError) {
    return writeFileIn(HostEncoding::Utf8, cFile, cText, nLength, pError);
}

// Each pair of template arguments makes a separate C function without parameters, with a pInfo of
// its own. That is how one body serves all four classes in the name table.
template <const rtq::ClassObject& (*ClassFunction)(), const char* cBase>
const rtq_class_info* RTQ_CALL classInfo() {
    return guarded("classInfo", static_cast<const rtq_class_info*>(nullptr), [] {
        // Built on the first call, and by one thread even if several arrive together. If building
        // throws, guarded returns null and the next call tries again. The object is never deleted,
        // so the pointer stays good for the host.
        static const rtq_class_info* pInfo = [] {
            const rtq::ClassObject& oClass = ClassFunction();
            return new rtq_class_info{sizeof(rtq_class_info), oClass.name().c_str(), cBase};
        }();
        return pInfo;
    });
}

// The pipe and handle functions, as the runner itself reaches them.
int RTQ_CALL createPipe(unsigned int* phRead, unsigned int* phWrite, rtq_security_attributes* pAttributes,
                        unsigned int nSize) {
    // The cast below relies on both structs having the same layout. The build stops when their
    // sizes differ, but not when members of equal size trade places, so change the two together.
    static_assert(sizeof(rtq_security_attributes) == sizeof(rtq::SecurityAttributes));
    return rtq::kernel32().CreatePipe(phRead, phWrite, reinterpret_cast<rtq::SecurityAttributes*>(pAttributes),
                                      nSize);
}

int RTQ_CALL duplicateHandle(unsigned int hSourceProcess, unsigned int hSource, unsigned int hTargetProcess,
                             unsigned int* phTarget, unsigned int nAccess, int bInherit, unsigned int nOptions) {
    return rtq::kernel32().DuplicateHandle(hSourceProcess, hSource, hTargetProcess, phTarget, nAccess, bInherit,
                                           nOptions);
}

unsigned int RTQ_CALL getCurrentProcess() {
    return rtq::kernel32().GetCurrentProcess();
}

int RTQ_CALL closeHandle(unsigned int hObject) {
    return rtq::kernel32().CloseHandle(hObject);
}

// The executer's own function returns a reference to ExecuterClass, and classInfo accepts only
// functions returning ClassObject. These two wrappers do the conversion, which a template argument
// cannot.
const rtq::ClassObject& msDeployClass() {
    return rtq::MSDeployExecuter::MSDEPLOYEXECUTER();
}
const rtq::ClassObject& ftpDeployClass() {
    return rtq::FtpDeployExecuter::FTPDEPLOYEXECUTER();
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kConsoleAppExecuter[] = "ConsoleAppExecuter";
constexpr char kDeployExecuter[] = "DeployExecuter";

// The members are filled by position, so the order must follow the struct's declaration exactly.
// Neighbours of the same type, such as freeText's older and newer companions elsewhere in the
// list, deserve care: two entries of equal type swapped by mistake would still compile.
const rtq_deploy_provider g_oProviderClass = {
    sizeof(rtq_deploy_provider),
    "DeployProvider",
    RTQ_VERSION,
    rtq::platformFileApi().cSeparator,
    providerRun,
    loadDocument,
    freeDocument,
    getPlatforms,
    platformCount,
    platformValue,
    freePlatforms,
    findName,
    nameAt,
    freeText,
    lastFailure,
    cancel,
    providerRunUtf8,
    loadDocumentUtf8,
    platformValueUtf8,
    lastFailureUtf8,
    readFileUtf8,
    writeFileUtf8,
};

// Gives functions of different signatures one type for the table. The pointer may be called only
// after a cast back to the original type.
template <typename Function>
rtq_function asFunction(Function pFunction) {
    return reinterpret_cast<rtq_function>(pFunction);
}

// Makes the public names known when the library is loaded and withdraws
// them when it is unloaded.
struct NamesWhileLoaded {
    NamesWhileLoaded() {
        // Calling instance() in this constructor completes the table first. Statics are destroyed
        // in reverse order, so the table still exists when the destructor below withdraws the
        // names.
        rtq::NameTable& oTable = rtq::NameTable::instance();
        oTable.add("DEPLOYPROVIDER", asFunction(&DEPLOYPROVIDER));
        oTable.add("CONSOLEAPPEXECUTER", asFunction(&classInfo<rtq::ConsoleAppExecuter::CONSOLEAPPEXECUTER, nullptr>));
        oTable.add("DEPLOYEXECUTER", asFunction(&classInfo<rtq::DeployExecuter::DEPLOYEXECUTER, kConsoleAppExecuter>));
        oTable.add("MSDEPLOYEXECUTER", asFunction(&classInfo<msDeployClass, kDeployExecuter>));
        oTable.add("FTPDEPLOYEXECUTER", asFunction(&classInfo<ftpDeployClass, kDeployExecuter>));
        // The file functions listed by name are the ANSI ones; their UTF-8 forms are reached
        // through the provider's struct.
        oTable.add("READFILE", asFunction(&readFile));
        oTable.add("WRITEFILE", asFunction(&writeFile));
        oTable.add("CreatePipe", asFunction(&createPipe));
        oTable.add("DuplicateHandle", asFunction(&duplicateHandle));
        oTable.add("GetCurrentProcess", asFunction(&getCurrentProcess));
        oTable.add("CloseHandle", asFunction(&closeHandle));
    }
    ~NamesWhileLoaded() { rtq::NameTable::instance().withdrawAll(); }
};

const NamesWhileLoaded g_oNames;

}  // namespace

extern "C" RTQ_EXPORT const rtq_deploy_provider* RTQ_CALL DEPLOYPROVIDER(void) {
    return guarded("DEPLOYPROVIDER", static_cast<const rtq_deploy_provider*>(nullptr), [] {
        // Called for its effect: it sees to it that the provider class and the executer classes
        // are built before the host gets the struct. If that throws, the host gets null.
        rtq::DeployProvider::DEPLOYPROVIDER();
        return &g_oProviderClass;
    });
}
