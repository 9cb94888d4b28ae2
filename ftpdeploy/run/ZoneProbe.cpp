/*
 * Finds how far a site's listed times are ahead of UTC. take first uses what SendPlan::listingZone
 * reads from the listings; if that is 0, it inspects the first candidate listed to the minute and
 * compares the two times. At most one file is inspected, and its answer goes back in the sample
 * for the caller to use.
 */
#include "run/ZoneProbe.h"

#include "base/RemotePath.h"
#include "plan/ListingZone.h"

namespace ftpdeploy {

ZoneSample ZoneProbe::take(RemoteSite& oSite, const std::vector<SourceFile>& aFiles,
                           const Inventory& oInventory, const StateFile& oState, bool bSetsTimes,
                           const std::vector<std::size_t>& aCandidates) {
    ZoneSample oSample;
    oSample._Offset = SendPlan::listingZone(aFiles, oInventory, oState, bSetsTimes);
    if (oSample._Offset != 0) {
        return oSample;
    }
    for (std::size_t nAt = 0; nAt < aCandidates.size(); ++nAt) {
        const SourceFile& oFile = aFiles[aCandidates[nAt]];
        const SiteListing* oListing = oInventory.listing(RemotePath::folderOf(oFile._Path));
        const SiteEntry* oEntry = oListing ? oListing->find(RemotePath::leaf(oFile._Path)) : nullptr;
        // Files not listed, or listed with another precision, are passed over without a question
        // to the server.
        if (oEntry == nullptr || !oEntry->_Time || oEntry->_Precision != TimePrecision::Minutes) {
            continue;
        }
        ServerFile oServer;
        if (!oSite.inspect(oFile._Path, oServer).ok()) {
            // The checks after this say it.
            return oSample;
        }
        oSample._At = nAt;
        oSample._Server = oServer;
        if (oServer._Kind == ServerFile::Kind::File && oServer._Time) {
            // A difference that ListingZone takes for no zone leaves the offset at 0.
            oSample._Offset =
                ListingZone::of(ListingZone::difference(*oEntry->_Time, *oServer._Time)).value_or(0);
        }
        break;
    }
    return oSample;
}

}  // namespace ftpdeploy
