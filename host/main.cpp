// rtq-deploy: a host that loads the deployment provider library and runs
// one deployment, with everything printed going to standard output.
#include <atomic>
#include <cstddef>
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

// Whether the library's class object has the member ending at nEnd.
bool offers(const rtq_deploy_provider* pProvider, std::size_t nEnd) {
    return pProvider->size >= nEnd;
}

// The signal that interrupted the deployment, 0 while none did.
std::atomic<int> g_nInterrupt{0};
std::atomic<void(RTQ_CALL*)(void)> g_pCancel{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);

// In a signal handler on POSIX: atomics and the library's cancel alone.
void interrupt(int nSignal) {
    int nNone = 0;
    g_nInterrupt.compare_exchange_strong(nNone, nSignal);
    if (auto pCancel = g_pCancel.load()) {
        pCancel();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const HostPlatform& oPlatform = hostPlatform();
    oPlatform.rawStandardStreams();
    DeployCommand oCommand = DeployCommand::parse(oPlatform.arguments(argc, argv));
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
    if (!pProvider || !offers(pProvider, offsetof(rtq_deploy_provider, run) + sizeof(pProvider->run)) ||
        !pProvider->run) {
        oPlatform.freeLibrary(pLibrary);
        return fail(cLibrary + " offers no usable DEPLOYPROVIDER");
    }
    const bool bHasReport =
        offers(pProvider, offsetof(rtq_deploy_provider, lastFailure) + sizeof(pProvider->lastFailure)) &&
        pProvider->lastFailure;
    if (offers(pProvider, offsetof(rtq_deploy_provider, cancel) + sizeof(pProvider->cancel))) {
        g_pCancel.store(pProvider->cancel);
    }
    oPlatform.onInterrupt(interrupt);

    std::string cBase = oCommand.cBaseFolder;
    if (cBase.empty() || !oPlatform.isSeparator(cBase.back())) {
        cBase += pProvider->separator;
    }
    rtq_printer oPrinter{nullptr, printToStandardOutput};
    const char* cDeployment = oCommand.cDeployment ? oCommand.cDeployment->c_str() : nullptr;
    // The texts here are UTF-8: the library's UTF-8 entries take them on any
    // code page; a library without them has only the others.
    const bool bUtf8 = offers(pProvider, offsetof(rtq_deploy_provider, lastFailureUtf8) +
                                             sizeof(pProvider->lastFailureUtf8)) &&
                       pProvider->runUtf8 && pProvider->lastFailureUtf8;
    const auto pRun = bUtf8 ? pProvider->runUtf8 : pProvider->run;
    // An interrupt before the run began leaves no run for cancel to end.
    const bool bDone = g_nInterrupt.load() == 0 &&
                       pRun(cBase.c_str(), oCommand.cProjectFile.c_str(), cDeployment, &oPrinter) != 0;
    const char* cReason =
        bHasReport && !bDone ? (bUtf8 ? pProvider->lastFailureUtf8 : pProvider->lastFailure)() : nullptr;
    const std::string cFailure = cReason ? std::string("deployment failed: ") + cReason : "deployment failed";
    // No cancel may reach the library once it is gone.
    g_pCancel.store(nullptr);
    oPlatform.freeLibrary(pLibrary);
    if (const int nSignal = g_nInterrupt.load(); nSignal != 0) {
        std::fputs("rtq-deploy: deployment cancelled\n", stderr);
        return 128 + nSignal;
    }
    std::fprintf(stderr, "rtq-deploy: %s\n", bDone ? "deployment succeeded" : cFailure.c_str());
    return bDone ? 0 : 1;
}
