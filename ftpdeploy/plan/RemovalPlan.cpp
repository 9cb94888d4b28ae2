/*
 * Picks the files and folders of the state file that left the source, then judges each file
 * against what the server holds. The constructor sorts the source's paths, filters the state
 * file's entries through leftAlone() and puts the folders in order of removal. decide() is a
 * separate step, taken per file once the server's facts are known, and keeps no state.
 */
#include "plan/RemovalPlan.h"

#include <algorithm>
#include <utility>

#include "names/ReservedNames.h"

namespace ftpdeploy {

namespace {

// The source's paths come as a few runs in order (its folders, its files, and
// a few more): merged run by run, sorted outright where there are many.
void sortRuns(std::vector<std::string_view>& aPaths) {
    constexpr std::size_t nMostRuns = 8;
    auto oSorted = std::is_sorted_until(aPaths.begin(), aPaths.end());
    // The front up to oSorted is in order at each turn, as is the run merged into it. Each merge
    // may pass over the whole front again, so after eight runs one full sort takes over.
    for (std::size_t nRuns = 1; oSorted != aPaths.end(); ++nRuns) {
        if (nRuns == nMostRuns) {
            std::sort(aPaths.begin(), aPaths.end());
            return;
        }
        auto oRun = std::is_sorted_until(oSorted, aPaths.end());
        std::inplace_merge(aPaths.begin(), oSorted, oRun);
        oSorted = oRun;
    }
}

}  // namespace

RemovalPlan::RemovalPlan(const StateFile& oState, std::vector<std::string_view> aSource,
                         const SkipRule& oSkip) {
    sortRuns(aSource);
    // Both in the order of the paths: the source is read along with the state file.
    auto oSource = aSource.begin();
    for (const auto& [cName, oEntry] : oState.files()) {
        // oSource only moves forward, which works because both sides are in the same order; each
        // source path is passed once.
        while (oSource != aSource.end() && *oSource < cName) {
            ++oSource;
        }
        if (oSource != aSource.end() && *oSource == cName) {
            continue;
        }
        std::string cPath(cName);
        if (!leftAlone(cPath, aSource, oSkip)) {
            _Files.push_back(std::move(cPath));
        }
    }
    for (const std::string& cPath : oState.folders()) {
        // Folders are not read along with the source; the binary search in leftAlone() finds those
        // still there.
        if (!leftAlone(cPath, aSource, oSkip)) {
            _Folders.push_back(cPath);
        }
    }
    // More slashes means deeper: "a/b/c" (2), then "a/b" (1), then "a" (0). Folders of equal depth
    // keep their order.
    std::stable_sort(_Folders.begin(), _Folders.end(),
                     [](const std::string& cLeft, const std::string& cRight) {
                         return std::count(cLeft.begin(), cLeft.end(), '/') >
                                std::count(cRight.begin(), cRight.end(), '/');
                     });
}

bool RemovalPlan::leftAlone(const std::string& cPath, const std::vector<std::string_view>& aSource,
                            const SkipRule& oSkip) const {
    if (!StateFile::isInside(cPath) || std::binary_search(aSource.begin(), aSource.end(), cPath)) {
        return true;
    }
    // The tool's own files, and whatever is in the skip folder or below it.
    std::size_t nStart = 0;
    // Tests each name and the path up to it: for "a/b/c", "a" with "a", "b" with "a/b", "c" with
    // "a/b/c". One match anywhere protects the whole path.
    while (true) {
        std::size_t nEnd = cPath.find('/', nStart);
        std::string cName = cPath.substr(nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart);
        if (ReservedNames::isOwn(cName) || oSkip.matches(cPath.substr(0, nEnd))) {
            return true;
        }
        if (nEnd == std::string::npos) {
            return false;
        }
        nStart = nEnd + 1;
    }
}

// A Removal starts as Keep, so the cases that set no action leave the file and its entry alone.
Removal RemovalPlan::decide(const std::string& cPath, const StateEntry& oEntry,
                            const ServerFile& oServer) {
    Removal oRemoval;
    oRemoval._Path = cPath;
    switch (oServer._Kind) {
    case ServerFile::Kind::Missing:
        oRemoval._Action = Removal::Action::Forget;
        return oRemoval;
    case ServerFile::Kind::Folder:
        oRemoval._Action = Removal::Action::Disown;
        oRemoval._Reason = "it is a folder on the server now";
        return oRemoval;
    case ServerFile::Kind::Unknown:
        oRemoval._Reason = "the server does not say its size";
        return oRemoval;
    case ServerFile::Kind::File:
        break;
    }
    // The size recorded from the server counts before the local one, as a server may store a file
    // at another size than was sent.
    std::uint64_t nSize = oEntry._ServerSize.value_or(oEntry._Size);
    if (!oServer._Size) {
        oRemoval._Reason = "the server does not say its size";
    } else if (*oServer._Size != nSize ||
               (oServer._Time && oEntry._ServerTime && *oServer._Time != *oEntry._ServerTime)) {
        oRemoval._Action = Removal::Action::Disown;
        oRemoval._Reason = "changed on the server since it was published";
    } else {
        oRemoval._Action = Removal::Action::Remove;
    }
    return oRemoval;
}

}  // namespace ftpdeploy
