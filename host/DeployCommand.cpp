/*
 * Turns the argument list into one value that says whether to deploy, show help or the version, or
 * report an error. The scan runs from left to right, and the first help, version or faulty option
 * ends it. Positional arguments are only collected on the way; their number is checked and their
 * meaning assigned once the scan is over.
 */
#include "DeployCommand.h"

namespace {

// Starts from a fresh command, so options read before the error are dropped.
DeployCommand usageError(std::string cError) {
    DeployCommand oCommand;
    oCommand.eAction = DeployCommand::Action::UsageError;
    oCommand.cError = std::move(cError);
    return oCommand;
}

}  // namespace

const char* DeployCommand::usage() {
    return "Usage: rtq-deploy [--library FILE] BASE_FOLDER PROJECT_FILE [DEPLOYMENT]\n"
           "\n"
           "Runs the deployment DEPLOYMENT (default: \"default\") of the project PROJECT_FILE\n"
           "whose descriptors lie in BASE_FOLDER, and shows everything the deployment and\n"
           "its tools write.\n"
           "\n"
           "Options:\n"
           "  --library FILE  load the deployment provider library from FILE instead of\n"
           "                  the one beside this program (with none there, the\n"
           "                  installed one)\n"
           "  --help          show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "On failure, the last line on standard error says why. Ctrl-C (SIGINT) or\n"
           "SIGTERM stops the deployment and the tool it runs.\n"
           "\n"
           "Exit status: 0 the deployment succeeded, 1 it failed, 2 usage error or the\n"
           "library could not be loaded, 130 cancelled by SIGINT (Ctrl-C), 143 cancelled\n"
           "by SIGTERM (Ctrl-Break).\n";
}

DeployCommand DeployCommand::parse(const std::vector<std::string>& aArguments) {
    DeployCommand oCommand;
    std::vector<std::string> aPositional;
    bool bOptionsEnded = false;
    for (std::size_t i = 0; i < aArguments.size(); ++i) {
        const std::string& cArgument = aArguments[i];
        // From here on everything is positional, a second "--" included, so a folder named "-x"
        // can be given.
        if (!bOptionsEnded && cArgument == "--") {
            bOptionsEnded = true;
        } else if (!bOptionsEnded && (cArgument == "--help" || cArgument == "-h")) {
            // Returns at once, so missing folders or wrong options after it do not matter.
            oCommand.eAction = Action::Help;
            return oCommand;
        } else if (!bOptionsEnded && cArgument == "--version") {
            oCommand.eAction = Action::Version;
            return oCommand;
        } else if (!bOptionsEnded && cArgument == "--library") {
            if (i + 1 >= aArguments.size()) {
                return usageError("--library needs a FILE");
            }
            // Takes the next argument whatever it looks like, even "--help", and steps over it. If
            // the option is repeated, the last file counts.
            oCommand.cLibrary = aArguments[++i];
        } else if (!bOptionsEnded && cArgument.rfind("--library=", 0) == 0) {
            // "--library=" has 10 characters. With nothing after it the name is empty but still
            // counts as given.
            oCommand.cLibrary = cArgument.substr(10);
        } else if (!bOptionsEnded && cArgument.size() > 1 && cArgument[0] == '-') {
            // A lone "-" does not get here: it is positional.
            return usageError("unknown option " + cArgument);
        } else {
            aPositional.push_back(cArgument);
        }
    }
    if (aPositional.size() < 2) {
        return usageError("BASE_FOLDER and PROJECT_FILE are required");
    }
    if (aPositional.size() > 3) {
        return usageError("too many arguments");
    }
    oCommand.eAction = Action::Deploy;
    oCommand.cBaseFolder = aPositional[0];
    oCommand.cProjectFile = aPositional[1];
    // Otherwise cDeployment stays absent, which differs from an empty name.
    if (aPositional.size() == 3) {
        oCommand.cDeployment = aPositional[2];
    }
    return oCommand;
}
