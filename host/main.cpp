// rtq-deploy: a host that loads the deployment provider library and runs
// one deployment, with everything printed going to standard output.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DeployCommand.h"
#include "HostPlatform.h"
#include "LibraryLookup.h"
#include "rtq/deployment_provider.h"

namespace {

void RTQ_CALL printToStandardOutput(void* /*pContext*/, const char* pText, size_t nLength) {
    hostPlatform().writeOutput(pText, nLength);
}

int fail(const std::string& cMessage) {
    std::fprintf(stderr, "rtq-deploy: %s\n", cMessage.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const HostPlatform& oPlatform = hostPlatform();
    oPlatform.rawStandardStreams();
    DeployCommand oCommand = DeployCommand::parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (oCommand.eAction) {
    case DeployCommand::Action::Help:
        std::fputs(DeployCommand::usage(), stdout);
        return 0;
    case DeployCommand::Action::Version:
        std::printf("rtq-deploy %s\n", RTQ_VERSION);
        return 0;
    case DeployCommand::Action::UsageError:
        std::fprintf(stderr, "rtq-deploy: %s\n\n%s", oCommand.cError.c_str(), DeployCommand::usage());
        return 2;
    case DeployCommand::Action::Deploy:
        break;
    }

    const std::string cLibrary = libraryToLoad(oCommand.cLibrary, oPlatform);
    std::string cError;
    void* pLibrary = oPlatform.loadLibrary(cLibrary, cError);
    if (!pLibrary) {
        return fail("cannot load " + cLibrary + ": " + cError);
    }
    rtq_DEPLOYPROVIDER_function pEntry = nullptr;
    if (void* pFunction = oPlatform.findFunction(pLibrary, "DEPLOYPROVIDER")) {
        std::memcpy(&pEntry, &pFunction, sizeof(pEntry));
    }
    const rtq_deploy_provider* pProvider = pEntry ? pEntry() : nullptr;
    if (!pProvider || pProvider->size < sizeof(rtq_deploy_provider) || !pProvider->run) {
        oPlatform.freeLibrary(pLibrary);
        return fail(cLibrary + " offers no usable DEPLOYPROVIDER");
    }

    std::string cBase = oCommand.cBaseFolder;
    if (cBase.empty() || !oPlatform.isSeparator(cBase.back())) {
        cBase += pProvider->separator;
    }
    rtq_printer oPrinter{nullptr, printToStandardOutput};
    const char* cDeployment = oCommand.cDeployment ? oCommand.cDeployment->c_str() : nullptr;
    const bool bDone = pProvider->run(cBase.c_str(), oCommand.cProjectFile.c_str(), cDeployment, &oPrinter) != 0;
    oPlatform.freeLibrary(pLibrary);

    std::fprintf(stderr, "rtq-deploy: deployment %s\n", bDone ? "succeeded" : "failed");
    return bDone ? 0 : 1;
}
