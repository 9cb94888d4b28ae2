#include "run/InventoryReader.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/RemotePath.h"
#include "platform/StopSignal.h"

namespace ftpdeploy {

namespace {

// A further connection's login costs about as many round trips as two
// listings: one is opened for every so many folders of a level.
constexpr std::size_t nFoldersPerLogin = 4;

// aFolders by the number of folders above them in the destination.
std::vector<std::vector<std::string>> byDepth(const std::vector<std::string>& aFolders) {
    std::vector<std::vector<std::string>> aLevels;
    for (const std::string& cFolder : aFolders) {
        auto nDepth = static_cast<std::size_t>(std::count(cFolder.begin(), cFolder.end(), '/'));
        if (aLevels.size() <= nDepth) {
            aLevels.resize(nDepth + 1);
        }
        aLevels[nDepth].push_back(cFolder);
    }
    return aLevels;
}

}  // namespace

Outcome InventoryReader::add(RemoteSite& oSite, const std::string& cFolder,
                             Inventory& oInventory) {
    SiteListing oListing;
    Outcome oOutcome = oSite.list(cFolder, oListing);
    if (oOutcome.ok()) {
        oInventory._Listings[cFolder] = std::move(oListing);
    }
    return oOutcome.failure() == Failure::Rejected ? Outcome() : oOutcome;
}

Outcome InventoryReader::read(SitePool& oPool, const std::vector<std::string>& aFolders,
                              Inventory& oInventory, const Before& fnBefore, const Before& fnBeside) {
    const std::vector<std::vector<std::string>> aLevels = byDepth(aFolders);
    std::vector<std::string> aLevel = {""};
    std::mutex oGuard;
    Outcome oBroken;
    std::atomic<bool> bBroken{false};
    bool bBeside = static_cast<bool>(fnBeside);
    for (std::size_t nDepth = 0; !aLevel.empty(); ++nDepth) {
        // fnBeside first of the level after the destination's, on the first site (binary
        // since the lock's owner file, as the download is); over one site, after the last.
        std::size_t nBeside = nDepth > 0 && bBeside && oPool.size() > 1 ? 1 : 0;
        bBeside = bBeside && nBeside == 0;
        std::vector<SiteListing> aListings(aLevel.size());
        // One byte a folder, never std::vector<bool>: its flags share words, and
        // the connections' threads set theirs at once, so one could undo another's.
        std::vector<char> aListed(aLevel.size(), 0);
        oPool.run(
            aLevel.size() + nBeside,
            [&](RemoteSite& oSite, std::size_t nAt) {
                if (bBroken.load() || StopSignal::received() != 0) {
                    return Outcome(Failure::NotTried, "not tried");
                }
                if (nAt < nBeside) {
                    fnBeside(oSite);
                    return Outcome();
                }
                if (fnBefore) {
                    fnBefore(oSite);
                }
                return oSite.list(aLevel[nAt - nBeside], aListings[nAt - nBeside]);
            },
            [&](std::size_t nAt, const Outcome& oOutcome) {
                if (nAt < nBeside) {
                    return;
                }
                nAt -= nBeside;
                aListed[nAt] = oOutcome.ok() ? 1 : 0;
                if (oOutcome.ok() || oOutcome.failure() == Failure::Rejected ||
                    oOutcome.failure() == Failure::NotTried) {
                    return;
                }
                std::lock_guard<std::mutex> oFirst(oGuard);
                if (!bBroken.load()) {
                    oBroken = oOutcome;
                    bBroken = true;
                }
            },
            (aLevel.size() - 1) / nFoldersPerLogin, nBeside > 0);
        for (std::size_t nAt = 0; nAt < aLevel.size(); ++nAt) {
            if (aListed[nAt] != 0) {
                oInventory._Listings[aLevel[nAt]] = std::move(aListings[nAt]);
            }
        }
        if (bBroken.load() || StopSignal::received() != 0 || nDepth >= aLevels.size()) {
            break;
        }
        // Only folders the listing above them shows: the others are not there, or not known.
        std::vector<std::string> aNext;
        for (const std::string& cFolder : aLevels[nDepth]) {
            const SiteListing* oParent = oInventory.listing(RemotePath::folderOf(cFolder));
            const SiteEntry* oEntry = oParent ? oParent->find(RemotePath::leaf(cFolder)) : nullptr;
            if (oEntry != nullptr && oEntry->_Kind == SiteEntry::Kind::Folder) {
                aNext.push_back(cFolder);
            }
        }
        aLevel = std::move(aNext);
    }
    if (bBeside && !bBroken.load() && StopSignal::received() == 0) {
        oPool.run(1, [&](RemoteSite& oSite, std::size_t) { fnBeside(oSite); return Outcome(); },
                  [](std::size_t, const Outcome&) {}, 0);
    }
    return oBroken;
}

}  // namespace ftpdeploy
