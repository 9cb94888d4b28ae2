/*
 * Carries out the steps that the publishing executers share, with run() as the frame and the
 * concrete class filling in the tool, the checks and the command line. The platform entry supplies
 * path, skip and role; the role then selects a host in the platform file, whose attributes fill
 * the remaining members. The check helpers stop at the first problem and print one line for it.
 */
#include "DeployExecuter.h"

#include "ParameterText.h"
#include "common/FailureReport.h"

namespace rtq {

const ClassObject& DeployExecuter::DEPLOYEXECUTER() {
    return ClassRegistry::obtain("DeployExecuter",
                                 [] { return std::make_unique<ClassObject>("DeployExecuter"); });
}

// The entry and the platform file are stored as members, but the printer only as a pointer, also
// inside the output callback, so it must outlive this object.
DeployExecuter::DeployExecuter(const Text& cSourcePath, const std::optional<Element>& oPlatform,
                               const Document& oPlatformFile, Printer& oPrinter)
    : ConsoleAppExecuter(),
      _SourcePath(cSourcePath),
      _Platform(oPlatform),
      _PlatformFile(oPlatformFile),
      _Printer(&oPrinter) {
    // After the base construction, which installed the do-nothing callback.
    _OnOutput = [pPrinter = &oPrinter](std::string_view cOutput) { pPrinter->output(cOutput); };
}

// The order matters: initMembersForParameter fills the members that verifyMembersForParameter
// checks, and createParameters dereferences them without testing again. The tool is located first,
// so a missing tool ends the run before the platform is looked at.
bool DeployExecuter::run() {
    MaybeText cExe = getExeFilePath();
    if (!cExe) {
        return false;
    }
    if (!initMembersForParameter()) {
        return false;
    }
    if (!verifyMembersForParameter()) {
        return false;
    }
    Text cParameters = createParameters();
    return ConsoleAppExecuter::run(*cExe, cParameters);
}

void DeployExecuter::printMessage(std::string_view cText) {
    printLine(*_Printer, cText);
    FailureReport::note(cText);
}

bool DeployExecuter::allPresent(std::initializer_list<Required> aRequired) {
    for (const Required& oRequired : aRequired) {
        // Tests for presence only; an attribute that is there but empty passes.
        if (!*oRequired.pMember) {
            printMessage(oRequired.cMessage);
            return false;
        }
    }
    return true;
}

bool DeployExecuter::allPassable(std::initializer_list<Passed> aPassed) {
    if (!ParameterText::canPass(_SourcePath)) {
        printMessage("Source path holds a character that cannot be passed to the tool");
        return false;
    }
    for (const Passed& oPassed : aPassed) {
        // A member without a value is skipped, which also guards the second dereference. Optional
        // attributes can therefore be listed here without being required.
        if (*oPassed.pMember && !ParameterText::canPass(**oPassed.pMember, oPassed.bSingleQuoted)) {
            printMessage(ParameterText::refusal(oPassed.cAttribute));
            return false;
        }
    }
    return true;
}

// Needs _Platform to hold a value, so it is called only after initMembersForParameter has tested
// that.
Text DeployExecuter::platformName() const {
    return _Platform->member("Name").text().value_or(Text());
}

bool DeployExecuter::initMembersForParameter() {
    if (!_Platform) {
        printMessage("Platform node is missing in deploy file");
        return false;
    }
    _Path = _Platform->getAttribute("path", "webdeploy");
    _Skip = _Platform->getAttribute("skip", "webdeploy");

    // text() gives no value for an element, so a Role written as a child element counts as missing
    // too.
    MaybeText cRole = _Platform->member("Role").text();
    if (!cRole) {
        printMessage("Attribute role is missing in deploy file");
        return false;
    }
    std::optional<Element> oPlatformNode = _PlatformFile.member("Platform");
    if (!oPlatformNode) {
        printMessage("Platform node is missing in '" + platformName() + "' file");
        return false;
    }
    // No hosts, as member("Host").elements() would tell: a Host attribute,
    // or no Host element at all.
    if (oPlatformNode->getAttribute("Host") || !oPlatformNode->hasChild("Host")) {
        printMessage("Hosts node is missing in '" + platformName() + "' file");
        return false;
    }
    // The first host whose Role is the entry's, in one walk over the hosts
    // instead of a list of them all: a platform may have very many.
    const std::optional<Element> oHost = oPlatformNode->findChild("Host", "Role", *cRole);
    if (!oHost) {
        printMessage("No host for role '" + *cRole + "' found in '" + platformName() + "' file.");
        return false;
    }
    // Absent attributes are no failure here; the concrete class decides in
    // verifyMembersForParameter which ones it requires.
    _HostName = oHost->getAttribute("name");
    _Port = oHost->getAttribute("port");
    _SiteName = oHost->getAttribute("sitename");
    _User = oHost->getAttribute("user");
    _Password = oHost->getAttribute("password");
    _SecureConnect = oHost->getAttribute("requires-secure-connect");
    _Host = oHost;
    return true;
}

}  // namespace rtq
