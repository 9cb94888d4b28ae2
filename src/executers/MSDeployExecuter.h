#pragma once

#include "DeployExecuter.h"

namespace rtq {

// Publishes a platform with Microsoft Web Deploy, found through the
// registry.
class MSDeployExecuter : public DeployExecuter {
public:
    static const ExecuterClass& MSDEPLOYEXECUTER();

    using DeployExecuter::DeployExecuter;

protected:
    bool verifyMembersForParameter() override;
    Text createParameters() override;
    MaybeText getExeFilePath() override;

private:
    // Why the registry does not reveal Web Deploy, for the failure report.
    void noteNotInstalled(const Text& cWhat, std::int32_t nError);
};

}  // namespace rtq
