/*
 * Holds the running record of a publication's folders and files, from which the next state file,
 * the counts and the failure report are drawn. The constructor lays out the folders, and
 * addFiles() appends the files in the plan's order. Folder failures have to be set before
 * addFiles(), which copies them into the files.
 */
#include "run/PublicationWork.h"

#include <algorithm>


namespace ftpdeploy {

PublicationWork::PublicationWork(const SourceTree& oTree) : _Tree(oTree) {
    // The destination takes index 0, so the source's folder n stands at n + 1; folderOf() and
    // Publication::prepareFolders() count on this shift.
    _Folders.push_back(FolderWork());
    for (const std::string& cFolder : _Tree.folders()) {
        FolderWork oFolder;
        oFolder._Path = cFolder;
        _Folders.push_back(oFolder);
    }
}

FolderWork& PublicationWork::folderOf(const std::string& cPath) {
    if (cPath.empty()) {
        return _Folders.front();
    }
    const std::vector<std::string>& aFolders = _Tree.folders();
    // The binary search needs the source's folders sorted, and cPath must be one of them, as the
    // place found is not compared with it. With folders "a" and "b", "b" is found at 1 and
    // returned from index 2.
    auto oFound = std::lower_bound(aFolders.begin(), aFolders.end(), cPath);
    return _Folders[1 + static_cast<std::size_t>(oFound - aFolders.begin())];
}

bool PublicationWork::anyFailed() const {
    auto fnFailed = [](const auto& oWork) { return oWork._Failure != Failure::None; };
    return std::any_of(_Files.begin(), _Files.end(), fnFailed) ||
           std::any_of(_Folders.begin(), _Folders.end(), fnFailed);
}

std::vector<std::size_t> PublicationWork::toCheck() const {
    std::vector<std::size_t> aCheck;
    for (std::size_t nIndex = 0; nIndex < _Files.size(); ++nIndex) {
        const FileWork& oWork = _Files[nIndex];
        if (oWork._Failure == Failure::None && oWork._Step._Action == FileStep::Action::Check) {
            aCheck.push_back(nIndex);
        }
    }
    return aCheck;
}

void PublicationWork::addFiles(const SendPlan& oPlan) {
    _Files.reserve(_Files.size() + oPlan.files().size());
    // The files of a folder come together: it is looked up once for them.
    std::string cFolder;
    const FolderWork* pFolder = nullptr;
    for (const FileStep& oStep : oPlan.files()) {
        FileWork oWork;
        oWork._Step = oStep;
        std::string_view cPath = _Tree.files()[oStep._File]._Path;
        std::size_t nSlash = cPath.rfind('/');
        std::string_view cIn = nSlash == std::string_view::npos ? std::string_view() : cPath.substr(0, nSlash);
        // The null test matters for a first file directly in the destination: its folder ""
        // already equals the empty cFolder, yet nothing has been looked up. The pointer stays good
        // because _Folders does not grow in this loop.
        if (pFolder == nullptr || cIn != cFolder) {
            cFolder.assign(cIn);
            pFolder = &folderOf(cFolder);
        }
        // A file under a failed folder starts as failed, so toCheck() and Publication::send() pass
        // it over.
        oWork._Failure = pFolder->_Failure;
        _Files.push_back(oWork);
    }
}

RunRecord PublicationWork::record() const {
    RunRecord oRecord;
    for (const FolderWork& oFolder : _Folders) {
        // The destination itself, with its empty path, is not recorded as a made folder.
        if (oFolder._Created && !oFolder._Path.empty()) {
            oRecord._MadeFolders.push_back(oFolder._Path);
        }
    }
    // In the source's order, which is that of the paths.
    for (const FileWork& oWork : _Files) {
        const SourceFile& oFile = fileOf(oWork);
        if (oWork._Step._Action == FileStep::Action::Keep) {
            oRecord._Unchanged.push_back(oFile._Path);
        }
        if (oWork._Sent) {
            oRecord._Sent.emplace_back(oFile._Path, StateEntry{oFile._Size, oFile._Time,
                                                               oWork._ServerTime, oWork._ServerSize});
        }
    }
    return oRecord;
}

void PublicationWork::count(RunCounts& oCounts) const {
    oCounts._Files = _Tree.files().size();
    for (const FileWork& oWork : _Files) {
        bool bChecked = oWork._Failure == Failure::None || oWork._Queued;
        oCounts._Unchanged += bChecked && oWork._Step._Action == FileStep::Action::Keep ? 1 : 0;
        // A queued file that failed still counts here: 10 bytes sent and 20 failed give 30.
        oCounts._BytesToSend += oWork._Queued ? fileOf(oWork)._Size : 0;
        if (oWork._Failure != Failure::None) {
            ++oCounts._FailedFiles;
            // Files not tried are also among the failed: three failures, two of them not tried,
            // give 3 and 2.
            oCounts._NotTried += oWork._Failure == Failure::NotTried ? 1 : 0;
            if (oWork._Interrupted) {
                oCounts._Interrupted.push_back(fileOf(oWork)._Path);
            }
        }
    }
    for (const FolderWork& oFolder : _Folders) {
        oCounts._FailedFolders += oFolder.failed() ? 1 : 0;
    }
}

void PublicationWork::report(Reporter& oReporter) const {
    for (const FileWork& oWork : _Files) {
        if (oWork._Failure != Failure::None) {
            oReporter.count(oWork._Failure);
        }
    }
    // Counted besides the files that took over the folder's failure: a refused folder with three
    // files adds four.
    for (const FolderWork& oFolder : _Folders) {
        if (oFolder.failed()) {
            oReporter.count(oFolder._Failure);
        }
    }
}

}  // namespace ftpdeploy
