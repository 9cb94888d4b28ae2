/*
 * Carries out a deployment described by a descriptor file. run works out the file's path, loads
 * it, and takes the Platform entries of its Deploy element in order; for each it loads the
 * platform file, chooses an executer class and runs the executer. A missing name or an unreadable
 * file ends the run at once, while a failed tool only keeps later tools from running. Reasons go
 * to FailureReport, and through printFailure to the printer as well.
 */
#include "DeployProvider.h"

#include <exception>

#include "ExecuterTable.h"
#include "common/AsciiText.h"
#include "common/FailureReport.h"
#include "descriptor/FileApi.h"
#include "descriptor/FileFunctions.h"
#include "runner/Cancellation.h"

namespace rtq {

namespace {

bool isBlank(const MaybeText& cText) {
    // An empty text is blank too, because the search finds nothing in it.
    return !cText || cText->find_first_not_of(" \t\r\n\v\f") == Text::npos;
}

}  // namespace

const ClassObject& DeployProvider::DEPLOYPROVIDER() {
    return ClassRegistry::obtain(
        "DeployProvider", [] { return std::make_unique<ClassObject>("DeployProvider"); },
        [] { initClass(); });
}

void DeployProvider::initClass() {
    // Every executer class is built with the provider's, as before its
    // first run.
    const ExecuterTable& oTable = executerTable();
    // The returned class is dropped; the call is made so that the class gets built.
    oTable.pDefault();
    for (const ExecuterChoice& oChoice : oTable.aChoices) {
        oChoice.pClass();
    }
}

// The folder is joined as it stands, so it must end in a separator. "C:\app\", "Shop.prj", "Test"
// and ".deploy" give "C:\app\shop.Test.deploy"; with "Default" the result is "C:\app\shop.deploy".
// Only the project name is lowered.
Text DeployProvider::calcFilePath(const Text& cPath, const Text& cName, const Text& cDeployName,
                                  const Text& cExtension) {
    Text cFile = AsciiText::lower(cName);
    if (std::size_t nDot = cFile.rfind('.'); nDot != Text::npos) {
        cFile.resize(nDot);
    }
    if (AsciiText::lower(cDeployName) != "default") {
        cFile += '.';
        cFile += cDeployName;
    }
    cFile += cExtension;
    return cPath + cFile;
}

std::optional<Document> DeployProvider::loadFile(const Text& cFile, Printer& oPrinter) {
    int nError = 0;
    MaybeText cText = READFILE(cFile, nError);
    if (!cText) {
        printFailure(oPrinter, "Error " + std::to_string(nError) + " reading file " + cFile);
        return std::nullopt;
    }
    // Only the reader's run is guarded; whatever it raises is reported.
    std::optional<Document> oDocument;
    // Having a value marks the failure, so an exception with an empty message still counts as one.
    std::optional<Text> cDescription;
    try {
        oDocument = Document::parse(std::move(*cText));
    } catch (const XmlError& oError) {
        cDescription = oError.Description;
    } catch (const std::exception& oError) {
        cDescription = oError.what();
    } catch (...) {
        cDescription = "unknown error";
    }
    if (cDescription) {
        printFailure(oPrinter, "Error parsing file " + cFile + " description: " + *cDescription);
        return std::nullopt;
    }
    return oDocument;
}

const ExecuterClass& DeployProvider::getProvideExecuter(const Element& oPlatform) {
    // An entry without Provider takes the default.
    const ExecuterTable& oTable = executerTable();
    // A Provider that matches no entry of the table also ends at the default, without a message.
    if (MaybeText cProvider = oPlatform.member("Provider").text()) {
        for (const ExecuterChoice& oChoice : oTable.aChoices) {
            if (AsciiText::sameIgnoringCase(*cProvider, oChoice.cProvider)) {
                return oChoice.pClass();
            }
        }
    }
    return oTable.pDefault();
}

std::optional<Element> DeployProvider::getDeploy(const std::optional<Document>& oDocument) {
    if (!oDocument) {
        return std::nullopt;
    }
    return oDocument->member("Deploy");
}

std::optional<std::vector<Element>> DeployProvider::getPlatforms(
    const std::optional<Document>& oDocument) {
    std::optional<Element> oDeploy = getDeploy(oDocument);
    if (!oDeploy) {
        return std::nullopt;
    }
    return oDeploy->member("Platform").elements();
}

void DeployProvider::printFailure(Printer& oPrinter, const Text& cMessage) {
    printLine(oPrinter, cMessage);
    FailureReport::note(cMessage);
}

bool DeployProvider::run(const Text& cPath, const Text& cName, const MaybeText& cDeployName,
                         Printer& oPrinter) {
    DEPLOYPROVIDER();
    FailureReport::clear();
    Cancellation::Scope oCancellation;
    const Text cDeploy = isBlank(cDeployName) ? Text("default") : *cDeployName;
    const char cSeparator = fileApi().cSeparator;

    const Text cDeployFile = calcFilePath(cPath, cName, cDeploy, ".deploy");
    std::optional<Document> oDocument = loadFile(cDeployFile, oPrinter);
    if (!oDocument) {
        return false;
    }
    std::optional<std::vector<Element>> aPlatforms = getPlatforms(oDocument);
    if (!aPlatforms) {
        // Asks for Deploy again to tell which of the two levels is missing.
        FailureReport::note(getDeploy(oDocument) ? "no Platform entry in the Deploy element of " + cDeployFile
                                                 : "no Deploy element in " + cDeployFile);
        return false;
    }

    // A cancel ends the run at once: no further platform file, no tool.
    const auto cancelled = [] {
        if (!Cancellation::cancelled()) {
            return false;
        }
        FailureReport::note("cancelled");
        return true;
    };
    bool bSuccess = true;
    const std::size_t nCount = aPlatforms->size();
    for (std::size_t i = 0; i < nCount && !cancelled(); ++i) {
        const Element& oPlatform = (*aPlatforms)[i];
        MaybeText cPlatformName = oPlatform.member("Name").text();
        if (!cPlatformName) {
            printFailure(oPrinter, "Attribute name is missing in deploy file");
            return false;
        }
        // Lives to the end of this pass, so it covers the failures noted below for this platform.
        FailureReport::Platform oReportPlatform(cPlatformName);
        // With "C:\app\", "Test" and "web.xml" on Windows this is "C:\app\.deploy\Test\web.xml".
        // Unlike the descriptor's name, the folder does contain "default".
        const Text cSourcePath = cPath + ".deploy" + cSeparator + cDeploy + cSeparator + *cPlatformName;
        const Text cPlatformPath = cPath + *cPlatformName;
        if (!fileApi().isFile(cPlatformPath.c_str())) {
            printFailure(oPrinter, "Missing platform file " + cPlatformPath);
            return false;
        }
        printLine(oPrinter, "Load platform file " + cPlatformPath);
        std::optional<Document> oPlatformFile = loadFile(cPlatformPath, oPrinter);
        if (!oPlatformFile) {
            return false;
        }
        const ExecuterClass& oClass = getProvideExecuter(oPlatform);
        std::unique_ptr<Executer> oExecuter = oClass.create(cSourcePath, oPlatform, *oPlatformFile, oPrinter);
        // Asked again because loading and creating lie between the loop's own check and the tool's
        // start.
        if (cancelled()) {
            return false;
        }
        // After a failure the later entries are still loaded and checked, but not run.
        if (bSuccess) {
            bSuccess = oExecuter->run();
            if (!bSuccess) {
                FailureReport::note("the deployment of the platform failed");
            }
        }
    }
    // A cancel during the last tool makes the result false even if that tool succeeded.
    return !cancelled() && bSuccess;
}

}  // namespace rtq
