#pragma once

#include <functional>
#include <string>

#include "FtpConnection.h"
#include "MlsdListing.h"
#include "RemoteSite.h"
#include "RetryPolicy.h"

namespace ftpdeploy {

// The destination over one FTP connection, each request tried again on a
// broken connection as the retry policy says.
class FtpSite : public RemoteSite {
public:
    // fnListing: the MLSD listing of a folder the run has already read, or nullptr.
    using Listed = std::function<const MlsdListing*(const std::string& cFolder)>;

    FtpSite(FtpConnection& oConnection, RetryPolicy& oRetry, std::string cBase, bool bLists,
            Listed fnListed);

    Outcome inspect(const std::string& cPath, ServerFile& oFile) override;
    Outcome names(const std::string& cFolder, std::vector<std::string>& aNames) override;
    Outcome removeFile(const std::string& cPath) override;
    Outcome removeFolder(const std::string& cPath) override;

private:
    Outcome command(const std::string& cWhat, const std::string& cCommand);

    FtpConnection& _Connection;
    RetryPolicy& _Retry;
    std::string _Base;
    bool _Lists;
    Listed _Listed;
};

}  // namespace ftpdeploy
