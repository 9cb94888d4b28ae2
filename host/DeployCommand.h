#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of rtq-deploy.
struct DeployCommand {
    enum class Action { Deploy, Help, Version, UsageError };

    Action eAction = Action::UsageError;
    std::string cError;                   // for UsageError
    std::optional<std::string> cLibrary;  // --library FILE
    std::string cBaseFolder;
    std::string cProjectFile;
    std::optional<std::string> cDeployment;  // absent when not given

    static DeployCommand parse(const std::vector<std::string>& aArguments);
    static const char* usage();
};
