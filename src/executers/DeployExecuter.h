#pragma once

#include <initializer_list>
#include <optional>

#include "common/Printer.h"
#include "descriptor/Document.h"
#include "descriptor/Executer.h"
#include "descriptor/ExecuterClass.h"
#include "runner/ConsoleAppExecuter.h"

namespace rtq {

// The base of the executers that publish one platform: it reads the
// platform entry, picks the host that serves its role, and runs the tool
// that a concrete executer names, with the tool's output going to the
// printer.
class DeployExecuter : public ConsoleAppExecuter, public Executer {
public:
    static const ClassObject& DEPLOYEXECUTER();

    DeployExecuter(const Text& cSourcePath, const std::optional<Element>& oPlatform,
                   const Document& oPlatformFile, Printer& oPrinter);

    // Deploys the platform; false when a step before the tool's start fails,
    // otherwise the console runner's result.
    bool run() override;

protected:
    Text _SourcePath;
    std::optional<Element> _Platform;
    Document _PlatformFile;
    Printer* _Printer;
    MaybeText _SiteName;
    MaybeText _Path;
    MaybeText _Skip;
    MaybeText _HostName;
    MaybeText _Port;
    MaybeText _User;
    MaybeText _Password;
    MaybeText _SecureConnect;
    // The chosen host, for the attributes of a concrete executer's own.
    std::optional<Element> _Host;

    bool initMembersForParameter();
    // True when every value the tool needs is present and can be put on its
    // command line; otherwise one message line and false.
    virtual bool verifyMembersForParameter() = 0;
    virtual Text createParameters() = 0;
    // The tool's program, or no value when it cannot be located (the reason
    // noted in the failure report).
    virtual MaybeText getExeFilePath() = 0;

    // A failure's message line, which is also its reason in the report.
    void printMessage(std::string_view cText);

    // Writes the message of the first member without a value; true when
    // every one has a value.
    struct Required {
        const MaybeText* pMember;
        const char* cMessage;
    };
    bool allPresent(std::initializer_list<Required> aRequired);

    // Writes the refusal of the source path or of the first member (when it
    // has a value) that no quoting can carry; true when all can be passed.
    struct Passed {
        const MaybeText* pMember;
        const char* cAttribute;
        bool bSingleQuoted = false;
    };
    bool allPassable(std::initializer_list<Passed> aPassed);

    // The class object of a concrete executer class, built once.
    template <typename T>
    static const ExecuterClass& executerClass(const char* cName) {
        return static_cast<const ExecuterClass&>(ClassRegistry::obtain(
            cName, [cName] { return ExecuterClass::of<T>(cName); }, [] { DEPLOYEXECUTER(); }));
    }

private:
    Text platformName() const;
};

}  // namespace rtq
