#pragma once

#include "DeployExecuter.h"

namespace rtq {

// Publishes a platform with the FTP deploy tool.
class FtpDeployExecuter : public DeployExecuter {
public:
    static const ExecuterClass& FTPDEPLOYEXECUTER();

    using DeployExecuter::DeployExecuter;

protected:
    bool verifyMembersForParameter() override;
    Text createParameters() override;
    MaybeText getExeFilePath() override;
};

}  // namespace rtq
