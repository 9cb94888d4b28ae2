/*
 * Gives the executer tests a subclass that turns an executer's protected members public, and a
 * helper that makes the optional entry its constructor takes. The subclass adds using declarations
 * only, so the tests run the executer's own code.
 */
#pragma once

#include <optional>
#include <string>

#include "descriptor/Document.h"
#include "support/RecordingPrinter.h"

namespace rtq::test {

// Opens an executer's protected operations and members to the tests.
template <typename Executer>
class ExecuterProbe : public Executer {
public:
    using Executer::Executer;
    using Executer::createParameters;
    using Executer::getExeFilePath;
    using Executer::initMembersForParameter;
    using Executer::verifyMembersForParameter;
    using Executer::_Host;
    using Executer::_HostName;
    using Executer::_OnOutput;
    using Executer::_Platform;
    using Executer::_Password;
    using Executer::_Path;
    using Executer::_Port;
    using Executer::_SecureConnect;
    using Executer::_SiteName;
    using Executer::_Skip;
    using Executer::_SourcePath;
    using Executer::_User;
};

// The first Platform element of a deploy file's text.
inline std::optional<Element> platformEntry(const std::string& cDeployText) {
    std::optional<Element> oDeploy = Document::parse(cDeployText).member("Deploy");
    if (!oDeploy) {
        return std::nullopt;
    }
    // No Platform member leads to no value, just as a missing Deploy element does. front() needs
    // at least one element, so it is called only when a list is present.
    std::optional<std::vector<Element>> aPlatforms = oDeploy->member("Platform").elements();
    return aPlatforms ? std::optional<Element>(aPlatforms->front()) : std::nullopt;
}

}  // namespace rtq::test
