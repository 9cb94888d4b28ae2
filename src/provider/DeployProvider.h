#pragma once

#include <optional>
#include <vector>

#include "common/Printer.h"
#include "descriptor/Document.h"
#include "descriptor/ExecuterClass.h"

namespace rtq {

// Carries out one deployment: loads the deploy file, and for every platform
// entry loads its platform file and lets an executer publish it. Used only
// through class-level operations.
class DeployProvider {
public:
    // The class object, built and registered once as "DeployProvider".
    static const ClassObject& DEPLOYPROVIDER();

    // The platform entries of a deploy document in document order, or no
    // value when it has no Deploy element or that has no Platform.
    static std::optional<std::vector<Element>> getPlatforms(const std::optional<Document>& oDocument);

    // Runs the deployment cDeployName (absent or blank: "default") of the
    // project cName in the base folder cPath. True when every platform
    // loaded and deployed; otherwise the failure report says why. Ends at
    // once, false, when cancelled (Cancellation).
    static bool run(const Text& cPath, const Text& cName, const MaybeText& cDeployName,
                    Printer& oPrinter);

protected:
    static void initClass();
    static Text calcFilePath(const Text& cPath, const Text& cName, const Text& cDeployName,
                             const Text& cExtension);
    static std::optional<Document> loadFile(const Text& cFile, Printer& oPrinter);
    // A failure's message line, which is also its reason in the report.
    static void printFailure(Printer& oPrinter, const Text& cMessage);
    static const ExecuterClass& getProvideExecuter(const Element& oPlatform);
    static std::optional<Element> getDeploy(const std::optional<Document>& oDocument);
};

}  // namespace rtq
