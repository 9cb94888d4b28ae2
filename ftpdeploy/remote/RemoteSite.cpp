/*
 * Supplies the parts of a site that do not depend on the protocol: names() reduces list() to bare
 * names, logIn() declines, and inspected() turns a refused query into a successful answer of
 * Missing.
 */
#include "remote/RemoteSite.h"

namespace ftpdeploy {

Outcome RemoteSite::names(const std::string& cFolder, std::vector<std::string>& aNames) {
    aNames.clear();
    SiteListing oListing;
    Outcome oOutcome = list(cFolder, oListing);
    if (oOutcome.ok()) {
        for (const auto& [cName, oEntry] : oListing.entries()) {
            aNames.emplace_back(cName);
        }
    }
    return oOutcome;
}

Outcome RemoteSite::logIn() {
    return Outcome(Failure::NotTried, "no login of its own");
}

Outcome RemoteSite::inspected(const Outcome& oAsked, ServerFile& oFile) {
    if (oAsked.ok()) {
        oFile._Kind = ServerFile::Kind::File;
    } else if (oAsked.failure() == Failure::Rejected) {
        // Reset first, so that nothing from an earlier use of oFile survives.
        oFile = ServerFile();
        oFile._Kind = ServerFile::Kind::Missing;
        return Outcome();
    }
    return oAsked;
}

}  // namespace ftpdeploy
