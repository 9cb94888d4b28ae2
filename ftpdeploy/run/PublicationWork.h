#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "local/SourceTree.h"
#include "plan/NextState.h"
#include "plan/SendPlan.h"
#include "run/Reporter.h"

namespace ftpdeploy {

struct FolderWork {
    std::string _Path;  // "" for the destination itself
    bool _Existed = false;
    bool _Created = false;  // or, with -whatif, would be
    Failure _Failure = Failure::None;
    bool failed() const { return _Failure != Failure::None; }
};

// One for each file of the source: kept small.
struct FileWork {
    FileStep _Step;
    std::optional<std::int64_t> _ServerTime;
    std::optional<std::uint64_t> _ServerSize;
    Failure _Failure = Failure::None;
    // Planned to be sent, and not failed before.
    bool _Queued = false;
    bool _Sent = false;
    // Its transfer was under way when the stop signal came.
    bool _Interrupted = false;
};

// What became of each folder and file of the source in one publication:
// what the next state file records of it, its counts and its failures.
class PublicationWork {
public:
    // The destination first, then the source's folders in their order; the
    // files come with the plan.
    explicit PublicationWork(const SourceTree& oTree);

    const SourceFile& fileOf(const FileWork& oWork) const { return _Tree.files()[oWork._Step._File]; }
    // Of a path relative to the destination, "" for the destination.
    FolderWork& folderOf(const std::string& cPath);
    FolderWork& root() { return _Folders.front(); }
    const FolderWork& root() const { return _Folders.front(); }
    // A file or folder failed.
    bool anyFailed() const;
    // Not failed, and left to a check: indexes into _Files.
    std::vector<std::size_t> toCheck() const;
    // A record for each of the plan's files, failed already where its folder failed.
    void addFiles(const SendPlan& oPlan);

    // The record of this run for the next state file (its _Where, _SetsTimes
    // and _Dropped are the caller's).
    RunRecord record() const;
    // The counts of the files and folders.
    void count(RunCounts& oCounts) const;
    // Each failure to the reporter.
    void report(Reporter& oReporter) const;

    std::vector<FolderWork> _Folders;
    std::vector<FileWork> _Files;

private:
    const SourceTree& _Tree;
};

}  // namespace ftpdeploy
