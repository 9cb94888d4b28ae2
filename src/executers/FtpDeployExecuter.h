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

    // The host's optional trust and key files, passed only when present.
    MaybeText _CaCert;
    MaybeText _KnownHosts;
    MaybeText _Identity;

private:
    // A file of the platform file, absolute or taken from the base folder.
    Text fromBaseFolder(const Text& cFile) const;
};

}  // namespace rtq
