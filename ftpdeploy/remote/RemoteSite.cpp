#include "RemoteSite.h"

namespace ftpdeploy {

Outcome RemoteSite::names(const std::string& cFolder, std::vector<std::string>& aNames) {
    aNames.clear();
    SiteListing oListing;
    Outcome oOutcome = list(cFolder, oListing);
    if (oOutcome.ok()) {
        for (const auto& [cName, oEntry] : oListing.entries()) {
            aNames.push_back(cName);
        }
    }
    return oOutcome;
}

}  // namespace ftpdeploy
