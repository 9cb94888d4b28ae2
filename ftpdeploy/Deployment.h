#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ConnectionPool.h"
#include "Console.h"
#include "DestinationLock.h"
#include "FtpFeatures.h"
#include "MlsdListing.h"
#include "Options.h"
#include "RemovalPlan.h"
#include "ReplaceProtocol.h"
#include "RetryPolicy.h"
#include "SourceTree.h"
#include "StateFile.h"
#include "StopSignal.h"
#include "TemporaryNames.h"

namespace ftpdeploy {

// One run: scans the source, logs in, finds what the server lacks, sends
// it and says how it went. The result is the exit status.
class Deployment {
public:
    Deployment(const Options& oOptions, Console& oConsole);
    int run();

protected:
    struct FolderWork {
        std::string _Path;  // relative to the source, "" for the destination itself
        std::string _Remote;
        bool _Existed = false;
        bool _Created = false;  // or, with -whatif, would be
        bool _Failed = false;
        bool _Listed = false;
        Failure _Failure = Failure::None;
        MlsdListing _Listing;
    };

    enum class Plan { Unknown, Unchanged, Send, Failed };

    // The tries of one upload, under one temporary name.
    struct UploadTries {
        Replacement _Job;
        int _Tries = 0;
        long _LastResponse = 0;
    };

    struct FileWork {
        const SourceFile* _File = nullptr;
        std::string _Remote;
        std::size_t _Folder = 0;
        Plan _Plan = Plan::Unknown;
        std::optional<std::uint64_t> _ServerSize;
        std::optional<std::int64_t> _ServerTime;
        bool _Sent = false;
        Failure _Failure = Failure::None;
        UploadTries _Upload;
    };

    int connect();
    void prepareFolders();
    void prepareFolder(std::size_t nFolder);
    void loadState();
    void compare();
    void send();
    Outcome sendFile(FtpConnection& oConnection, FileWork& oWork);
    void saveState();
    // Removes what left the source, as the state file allows.
    void removeStale();
    bool anyFailed() const;
    int finish();

    bool lock();
    void unlock();
    void removeLeftovers();
    std::vector<std::string> afterUpload(const Replacement& oJob, std::int64_t nTime,
                                         bool bRename) const;
    // One try to put a local file, or cText, under oTries' final name.
    // bExists: the server is known to have a file of that name.
    Outcome attempt(FtpConnection& oConnection, UploadTries& oTries,
                    const std::filesystem::path& oLocal, const std::string& cText,
                    std::int64_t nTime, bool bExists, std::vector<FtpReply>& aReplies);
    Outcome publish(FtpConnection& oConnection, Replacement& oJob,
                    const std::filesystem::path& oLocal, const std::string& cText,
                    std::int64_t nTime, bool bExists, std::vector<FtpReply>& aReplies);
    void dropTemporary(FtpConnection& oConnection, const Replacement& oJob, bool bBroken);
    void decide(FileWork& oWork);
    void stop(const Outcome& oOutcome);
    // The run had to stop, or a stop signal came.
    bool stopped() const { return _Stopped.load() || StopSignal::received() != 0; }
    std::string where() const;

    const Options& _Options;
    Console& _Console;
    RetryPolicy _Retry;
    TemporaryNames _Names;
    ReplaceProtocol _Replace;
    std::unique_ptr<DestinationLock> _Lock;
    // Another run held the destination for the whole wait.
    bool _LockHeld = false;
    ConnectionSettings _Settings;
    SourceTree _Tree;
    std::unique_ptr<ConnectionPool> _Pool;
    FtpFeatures _Features;
    bool _SetsTimes = false;
    bool _Lists = false;
    std::string _Base;
    std::vector<FolderWork> _Folders;
    std::map<std::string, std::size_t> _FolderIndex;
    std::vector<FileWork> _Files;
    StateFile _OldState;
    std::string _OldStateText;
    // The state file names this destination and could be read: removal may go on.
    bool _StateOwned = false;
    // Paths of the old state file that the new one leaves out.
    std::set<std::string> _Dropped;
    std::size_t _Removed = 0;
    std::vector<Failure> _OtherFailures;
    std::uint64_t _SentBytes = 0;
    std::size_t _SentCount = 0;
    std::size_t _ToSend = 0;
    std::chrono::steady_clock::time_point _Start;
    std::mutex _Progress;
    std::atomic<bool> _Stopped{false};
    Failure _StopFailure = Failure::None;
    std::string _StopMessage;
};

}  // namespace ftpdeploy
