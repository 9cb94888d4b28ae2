// The console runner's functions on POSIX, with the behaviour it relies on
// from Windows: pipes of inheritable or private handles, reads that end on a
// broken pipe, and a launcher that hands the child exactly three handles.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kernel32.h"
#include "WindowsArguments.h"

namespace rtq {

namespace {

// Windows' pseudo-handle of the current process, (HANDLE)-1.
constexpr Handle kCurrentProcess = 0xFFFFFFFFu;

constexpr std::uint32_t ERROR_INVALID_HANDLE_CODE = 6;
constexpr std::uint32_t ERROR_READ_FAULT_CODE = 30;
constexpr std::uint32_t ERROR_NO_DATA_CODE = 232;

// A handle is the descriptor plus one, so that descriptor 0 is not "none".
int toFd(Handle hHandle) {
    if (hHandle == NoHandle || hHandle - 1 > static_cast<std::uint32_t>(INT_MAX)) {
        return -1;
    }
    return static_cast<int>(hHandle - 1);
}

Handle toHandle(int nFd) {
    return static_cast<Handle>(nFd) + 1;
}

// Both ends share the record's inherit flag, as on Windows; the buffer size
// is always the system's.
std::int32_t createPipe(Handle* phRead, Handle* phWrite, SecurityAttributes* pAttributes,
                        std::uint32_t) {
    bool bInherit = pAttributes && pAttributes->bInheritHandle;
    int aFds[2];
    if (::pipe2(aFds, bInherit ? 0 : O_CLOEXEC) != 0) {
        return 0;
    }
    *phRead = toHandle(aFds[0]);
    *phWrite = toHandle(aFds[1]);
    return 1;
}

// Only within this process; the duplicate always has the source's access.
std::int32_t duplicateHandle(Handle hSourceProcess, Handle hSource, Handle hTargetProcess,
                             Handle* phTarget, std::uint32_t, std::int32_t bInherit,
                             std::uint32_t) {
    if (hSourceProcess != kCurrentProcess || hTargetProcess != kCurrentProcess) {
        return 0;
    }
    int nFd = ::fcntl(toFd(hSource), bInherit ? F_DUPFD : F_DUPFD_CLOEXEC, 0);
    if (nFd < 0) {
        return 0;
    }
    *phTarget = toHandle(nFd);
    return 1;
}

Handle getCurrentProcess() {
    return kCurrentProcess;
}

std::int32_t closeHandle(Handle hObject) {
    int nFd = toFd(hObject);
    return nFd >= 0 && ::close(nFd) == 0 ? 1 : 0;
}

std::uint32_t readFile(Handle hFile, char* pBuffer, std::uint32_t nCount, std::uint32_t* pRead) {
    *pRead = 0;
    ssize_t n;
    do {
        n = ::read(toFd(hFile), pBuffer, nCount);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        *pRead = static_cast<std::uint32_t>(n);
        return 0;
    }
    if (n == 0) {
        // The end of a pipe: every write end has been closed.
        return nCount == 0 ? 0 : Kernel32::ERROR_BROKEN_PIPE_CODE;
    }
    if (errno == EBADF) {
        return ERROR_INVALID_HANDLE_CODE;
    }
    return errno == EAGAIN ? ERROR_NO_DATA_CODE : ERROR_READ_FAULT_CODE;
}

bool isExecutableFile(const std::string& cPath) {
    struct stat oStat;
    return ::stat(cPath.c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode) &&
           ::faccessat(AT_FDCWD, cPath.c_str(), X_OK, AT_EACCESS) == 0;
}

// The folder of the running program (the host), as Windows searches it
// before PATH; empty where the system does not tell.
const std::string& hostFolder() {
    static const std::string cFolder = [] {
        std::string cPath(PATH_MAX, '\0');
        ssize_t nLength = ::readlink("/proc/self/exe", cPath.data(), cPath.size());
        if (nLength <= 0 || static_cast<std::size_t>(nLength) >= cPath.size()) {
            return std::string();
        }
        cPath.resize(static_cast<std::size_t>(nLength));
        std::size_t nSlash = cPath.rfind('/');
        return nSlash == std::string::npos ? std::string() : cPath.substr(0, nSlash == 0 ? 1 : nSlash);
    }();
    return cFolder;
}

// The host's folder, then the folders of PATH; an empty folder of PATH is
// the current one.
std::vector<std::string> searchFolders() {
    std::vector<std::string> aFolders;
    if (!hostFolder().empty()) {
        aFolders.push_back(hostFolder());
    }
    std::string cFolders;
    if (const char* cPath = std::getenv("PATH")) {
        cFolders = cPath;
    } else {
        // What the shell searches when PATH is unset.
        cFolders.assign(::confstr(_CS_PATH, nullptr, 0), '\0');
        if (!cFolders.empty()) {
            ::confstr(_CS_PATH, cFolders.data(), cFolders.size());
            cFolders.pop_back();
        }
    }
    for (std::size_t nStart = 0;;) {
        std::size_t nEnd = cFolders.find(':', nStart);
        std::string cFolder = cFolders.substr(nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart);
        aFolders.push_back(cFolder.empty() ? std::string(".") : cFolder);
        if (nEnd == std::string::npos) {
            return aFolders;
        }
        nStart = nEnd + 1;
    }
}

struct Program {
    std::string _Path;
    // The name as found: the child's first argument.
    std::string _Name;
};

// The names to try in one folder: the tools are named for Windows, so a
// name with ".exe" is tried once more without it.
std::vector<std::string> candidateNames(const std::string& cName) {
    constexpr std::string_view kSuffix = ".exe";
    std::vector<std::string> aNames = {cName};
    if (cName.ends_with(kSuffix) && cName.size() > kSuffix.size()) {
        aNames.push_back(cName.substr(0, cName.size() - kSuffix.size()));
    }
    return aNames;
}

// A name with a slash as it stands; a bare name in each folder of
// searchFolders in turn, with every candidate name tried in a folder before
// the next folder, as Windows tries its extensions.
std::optional<Program> findProgram(const std::string& cName) {
    if (cName.empty()) {
        return std::nullopt;
    }
    const std::vector<std::string> aNames = candidateNames(cName);
    if (cName.find('/') != std::string::npos) {
        for (const std::string& cCandidate : aNames) {
            if (isExecutableFile(cCandidate)) {
                return Program{cCandidate, cCandidate};
            }
        }
        return std::nullopt;
    }
    for (const std::string& cFolder : searchFolders()) {
        for (const std::string& cCandidate : aNames) {
            std::string cPath = (cFolder == "/" ? std::string() : cFolder) + "/" + cCandidate;
            if (isExecutableFile(cPath)) {
                return Program{cPath, cCandidate};
            }
        }
    }
    return std::nullopt;
}

using AddCloseFrom = int (*)(posix_spawn_file_actions_t*, int);

// glibc 2.34 and later; looked up so that older C libraries still serve.
AddCloseFrom addCloseFrom() {
    static const AddCloseFrom pFunction = [] {
        void* pSymbol = ::dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addclosefrom_np");
        AddCloseFrom pFound = nullptr;
        static_assert(sizeof(pFound) == sizeof(pSymbol));
        std::memcpy(&pFound, &pSymbol, sizeof(pFound));
        return pFound;
    }();
    return pFunction;
}

// The descriptors from 3 on that are open now.
std::vector<int> openDescriptors() {
    std::vector<int> aFds;
    if (DIR* pFolder = ::opendir("/proc/self/fd")) {
        while (const dirent* pEntry = ::readdir(pFolder)) {
            int nFd = std::atoi(pEntry->d_name);
            if (nFd > 2 && nFd != ::dirfd(pFolder)) {
                aFds.push_back(nFd);
            }
        }
        ::closedir(pFolder);
        return aFds;
    }
    struct rlimit oLimit;
    int nLimit = ::getrlimit(RLIMIT_NOFILE, &oLimit) == 0 && oLimit.rlim_cur < 65536
                     ? static_cast<int>(oLimit.rlim_cur)
                     : 65536;
    for (int nFd = 3; nFd < nLimit; ++nFd) {
        if (::fcntl(nFd, F_GETFD) >= 0) {
            aFds.push_back(nFd);
        }
    }
    return aFds;
}

// How one child is set up: its three handles on 0, 1 and 2, nothing else
// of this process, and the signal state of a fresh process.
class Spawn {
public:
    Spawn() {
        _ActionsMade = ::posix_spawn_file_actions_init(&_Actions) == 0;
        _AttributesMade = ::posix_spawnattr_init(&_Attributes) == 0;
    }
    ~Spawn() {
        if (_ActionsMade) {
            ::posix_spawn_file_actions_destroy(&_Actions);
        }
        if (_AttributesMade) {
            ::posix_spawnattr_destroy(&_Attributes);
        }
        for (int nFd : _Duplicates) {
            ::close(nFd);
        }
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    bool prepare(const Handle* aStdHandles) {
        if (!_ActionsMade || !_AttributesMade) {
            return false;
        }
        // Private copies above 2 first, so that no placement can overwrite
        // a handle that a later one still needs.
        for (int nTarget = 0; nTarget < 3; ++nTarget) {
            int nFd = ::fcntl(toFd(aStdHandles[nTarget]), F_DUPFD_CLOEXEC, 3);
            if (nFd < 0) {
                return false;
            }
            _Duplicates.push_back(nFd);
            if (::posix_spawn_file_actions_adddup2(&_Actions, nFd, nTarget) != 0) {
                return false;
            }
        }
        return closeTheRest() && resetSignals();
    }

    pid_t start(const Program& oProgram, std::vector<Text>& aArguments, int& nError) {
        std::vector<char*> aArgv;
        for (Text& cArgument : aArguments) {
            aArgv.push_back(cArgument.data());
        }
        aArgv.push_back(nullptr);
        pid_t nPid = -1;
        nError = ::posix_spawn(&nPid, oProgram._Path.c_str(), &_Actions, &_Attributes, aArgv.data(), environ);
        return nError == 0 ? nPid : -1;
    }

private:
    posix_spawn_file_actions_t _Actions;
    posix_spawnattr_t _Attributes;
    bool _ActionsMade = false;
    bool _AttributesMade = false;
    std::vector<int> _Duplicates;

    bool closeTheRest() {
        if (AddCloseFrom pAddCloseFrom = addCloseFrom()) {
            return pAddCloseFrom(&_Actions, 3) == 0;
        }
        // Ours all close on exec; the host may hold descriptors that do not.
        for (int nFd : openDescriptors()) {
            int nFlags = ::fcntl(nFd, F_GETFD);
            if (nFlags >= 0 && !(nFlags & FD_CLOEXEC) &&
                ::posix_spawn_file_actions_addclose(&_Actions, nFd) != 0) {
                return false;
            }
        }
        return true;
    }

    // A host that ignores SIGPIPE or blocks signals must not pass that on.
    bool resetSignals() {
        sigset_t oMask;
        sigset_t oDefault;
        ::sigemptyset(&oMask);
        ::sigemptyset(&oDefault);
        ::sigaddset(&oDefault, SIGPIPE);
        return ::posix_spawnattr_setsigmask(&_Attributes, &oMask) == 0 &&
               ::posix_spawnattr_setsigdefault(&_Attributes, &oDefault) == 0 &&
               ::posix_spawnattr_setflags(&_Attributes,
                                          static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) == 0;
    }
};

thread_local std::string t_cLaunchFailure;
thread_local std::string t_cLaunchedName;

std::string systemText(int nError) {
    char aBuffer[256];
    return ::strerror_r(nError, aBuffer, sizeof(aBuffer));
}

// Why findProgram found nothing: a file that is there but may not be run,
// or else the folders searched.
std::string notFound(const std::string& cName) {
    const std::vector<std::string> aNames = candidateNames(cName);
    const bool bBare = cName.find('/') == std::string::npos;
    const std::vector<std::string> aFolders = bBare ? searchFolders() : std::vector<std::string>{""};
    for (const std::string& cFolder : aFolders) {
        for (const std::string& cCandidate : aNames) {
            std::string cPath = bBare ? (cFolder == "/" ? std::string() : cFolder) + "/" + cCandidate : cCandidate;
            struct stat oStat;
            if (::stat(cPath.c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode)) {
                return cPath + ": " + systemText(EACCES);
            }
        }
    }
    if (!bBare) {
        return systemText(ENOENT);
    }
    std::string cFolders;
    for (const std::string& cFolder : aFolders) {
        cFolders += (cFolders.empty() ? "" : ", ") + cFolder;
    }
    return "not found in the folders searched (" + cFolders + ")";
}

// Nothing leaves here as an exception: a failure is a program not started.
Kernel32::Process runShell(const char* cParameters, const char* cExe, bool bReturnAtOnce, bool,
                           const Handle* aStdHandles) {
    t_cLaunchFailure.clear();
    t_cLaunchedName.clear();
    try {
        std::optional<Program> oProgram = findProgram(cExe);
        if (!oProgram) {
            t_cLaunchFailure = notFound(cExe);
            return Kernel32::NotStarted;
        }
        std::vector<Text> aArguments = WindowsArguments::split(cParameters);
        aArguments.insert(aArguments.begin(), oProgram->_Name);
        Spawn oSpawn;
        if (!oSpawn.prepare(aStdHandles)) {
            t_cLaunchFailure = "the standard handles cannot be passed: " + systemText(errno);
            return Kernel32::NotStarted;
        }
        int nError = 0;
        pid_t nPid = oSpawn.start(*oProgram, aArguments, nError);
        if (nPid < 0) {
            t_cLaunchFailure = oProgram->_Path + ": " + systemText(nError);
            return Kernel32::NotStarted;
        }
        t_cLaunchedName = oProgram->_Name;
        if (!bReturnAtOnce) {
            // Waits for the end but leaves the child to WaitForExit.
            siginfo_t oInfo;
            while (::waitid(P_PID, static_cast<id_t>(nPid), &oInfo, WEXITED | WNOWAIT) != 0 &&
                   errno == EINTR) {
            }
        }
        return nPid;
    } catch (...) {
        t_cLaunchFailure = systemText(ENOMEM);
        return Kernel32::NotStarted;
    }
}

Text launchFailure() {
    return t_cLaunchFailure;
}

Text launchedName(const char* cExe) {
    return t_cLaunchedName.empty() ? Text(cExe) : t_cLaunchedName;
}

// Also reaps the child. A host that ignores SIGCHLD has its children reaped
// by the system; they cannot be waited for.
bool waitForExit(Kernel32::Process nProcess, std::uint32_t* pExitCode) {
    int nStatus = 0;
    pid_t nPid;
    do {
        nPid = ::waitpid(nProcess, &nStatus, 0);
    } while (nPid < 0 && errno == EINTR);
    if (nPid != nProcess) {
        *pExitCode = 0;
        return false;
    }
    if (!WIFEXITED(nStatus)) {
        *pExitCode = WIFSIGNALED(nStatus) ? static_cast<std::uint32_t>(WTERMSIG(nStatus)) : 0;
        return false;
    }
    *pExitCode = static_cast<std::uint32_t>(WEXITSTATUS(nStatus));
    return true;
}

// An eventfd: one descriptor that stays readable once written. The pipe
// end becomes non-blocking (only this process holds it), so that a read
// takes what is there and only an empty pipe waits in poll.
Handle createWakeup(Handle hFile) {
    const int nFlags = ::fcntl(toFd(hFile), F_GETFL);
    if (nFlags < 0) {
        return NoHandle;
    }
    const int nFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (nFd < 0) {
        return NoHandle;
    }
    if (::fcntl(toFd(hFile), F_SETFL, nFlags | O_NONBLOCK) != 0) {
        ::close(nFd);
        return NoHandle;
    }
    return toHandle(nFd);
}

void wake(Handle hWakeup) {
    const std::uint64_t nOne = 1;
    // write(2) alone: this runs in signal handlers.
    [[maybe_unused]] ssize_t n = ::write(toFd(hWakeup), &nOne, sizeof(nOne));
}

void closeWakeup(Handle hWakeup) {
    closeHandle(hWakeup);
}

// A poll only where a read would wait: a pipe that keeps filling is read
// at the speed of plain reads.
std::uint32_t readFileOrWakeup(Handle hFile, Handle hWakeup, char* pBuffer, std::uint32_t nCount,
                               std::uint32_t* pRead) {
    if (hWakeup == NoHandle) {
        return readFile(hFile, pBuffer, nCount, pRead);
    }
    for (;;) {
        const std::uint32_t nError = readFile(hFile, pBuffer, nCount, pRead);
        if (nError != ERROR_NO_DATA_CODE) {
            return nError;
        }
        pollfd aFds[2] = {{toFd(hFile), POLLIN, 0}, {toFd(hWakeup), POLLIN, 0}};
        int n;
        do {
            n = ::poll(aFds, 2, -1);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            return ERROR_READ_FAULT_CODE;
        }
        if (aFds[1].revents != 0) {
            return Kernel32::ERROR_OPERATION_ABORTED_CODE;
        }
    }
}

void endProcess(Kernel32::Process nProcess, bool bForce) {
    if (nProcess > 0) {
        ::kill(nProcess, bForce ? SIGKILL : SIGTERM);
    }
}

// Short naps: a child of its own has no descriptor to wait on here.
bool waitForEnd(Kernel32::Process nProcess, std::uint32_t nMilliseconds) {
    constexpr std::uint32_t kNap = 10;
    for (std::uint32_t nWaited = 0;; nWaited += kNap) {
        siginfo_t oInfo{};
        int nResult = ::waitid(P_PID, static_cast<id_t>(nProcess), &oInfo, WEXITED | WNOHANG | WNOWAIT);
        if (nResult != 0 && errno == EINTR) {
            continue;
        }
        if (nResult != 0 || oInfo.si_pid == nProcess) {
            return true;
        }
        if (nWaited >= nMilliseconds) {
            return false;
        }
        timespec oNap = {0, static_cast<long>(kNap) * 1000000L};
        ::nanosleep(&oNap, nullptr);
    }
}

const Kernel32 g_oPosixKernel32 = {
    createPipe,   duplicateHandle, getCurrentProcess, closeHandle,      readFile,
    runShell,     waitForExit,     launchFailure,     createWakeup,     wake,
    closeWakeup,  readFileOrWakeup, endProcess,       waitForEnd,       launchedName,
};

}  // namespace

const Kernel32& platformKernel32() {
    return g_oPosixKernel32;
}

}  // namespace rtq
