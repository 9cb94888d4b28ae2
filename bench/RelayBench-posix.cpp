// The output relay against bare read loops on the same kind of pipe.
//   bench_relay throughput runner|bare:SIZE WRITER BYTES
//       prints the seconds from start to end, the processor seconds of this
//       process (the reader) and the bytes relayed
//   bench_relay latency runner|bare:SIZE WRITER LINES MS
//       prints, one a line, the ns from each line's write to its callback
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/ConsoleAppExecuter.h"

// POSIX leaves this declaration to the program; runBare() passes the variable on so that the child
// gets the same environment.
extern char** environ;

namespace {

using Callback = std::function<void(std::string_view)>;

// The writer stamps its lines from CLOCK_MONOTONIC too, and that clock is common to all processes
// of the machine, so a stamp made there can be subtracted from one made here.
long long nowNs() {
    timespec oNow;
    ::clock_gettime(CLOCK_MONOTONIC, &oNow);
    // The LL factor keeps the product in 64 bits: 5 s and 20 ns give 5000000020.
    return oNow.tv_sec * 1000000000LL + oNow.tv_nsec;
}

bool runWithRunner(const std::vector<std::string>& aArguments, const Callback& oCallback) {
    rtq::ConsoleAppExecuter oRunner;
    oRunner.setOnOutput(oCallback);
    std::string cParameters;
    for (std::size_t i = 1; i < aArguments.size(); ++i) {
        // Joined with blanks and without quotes: writer, bytes, 500 gives the parameters " bytes
        // 500".
        cParameters += " " + aArguments[i];
    }
    return oRunner.run(aArguments[0], cParameters);
}

// What a program of its own would do: one pipe, one child, one read loop
// with one buffer.
bool runBare(const std::vector<std::string>& aArguments, std::size_t nSize, const Callback& oCallback) {
    int aFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the two dup2 actions below give it copies
    // on 1 and 2 that stay open.
    if (::pipe2(aFds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t oActions;
    ::posix_spawn_file_actions_init(&oActions);
    ::posix_spawn_file_actions_adddup2(&oActions, aFds[1], 1);
    ::posix_spawn_file_actions_adddup2(&oActions, aFds[1], 2);
    std::vector<char*> aArgv;
    for (const std::string& cArgument : aArguments) {
        // These pointers refer to the strings in aArguments, which must stay unchanged until the
        // spawn.
        aArgv.push_back(const_cast<char*>(cArgument.c_str()));
    }
    aArgv.push_back(nullptr);
    pid_t nPid = 0;
    // posix_spawn does not search PATH, so the writer must be given as a path.
    const bool bStarted = ::posix_spawn(&nPid, aArgv[0], &oActions, nullptr, aArgv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&oActions);
    ::close(aFds[1]);
    std::vector<char> aBuffer(nSize);
    ssize_t n;
    // The read returns 0 once the child has ended, and only because this process closed its own
    // write end above; otherwise the loop would wait forever.
    while (bStarted && (n = ::read(aFds[0], aBuffer.data(), nSize)) > 0) {
        oCallback(std::string_view(aBuffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(aFds[0]);
    int nStatus = 0;
    // The wait comes after the pipe is drained: a child blocked on a full pipe would never exit. A
    // start that failed leaves no child to wait for.
    return bStarted && ::waitpid(nPid, &nStatus, 0) == nPid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

bool run(const std::string& cMode, const std::vector<std::string>& aArguments, const Callback& oCallback) {
    if (cMode == "runner") {
        return runWithRunner(aArguments, oCallback);
    }
    if (cMode.rfind("bare:", 0) == 0) {
        // The size follows the five characters of the prefix, so bare:4096 reads up to 4096 bytes
        // at a time.
        return runBare(aArguments, std::strtoul(cMode.c_str() + 5, nullptr, 10), oCallback);
    }
    std::fprintf(stderr, "bench_relay: unknown mode %s\n", cMode.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "throughput") == 0) {
        long long nBytes = 0;
        const auto tStart = std::chrono::steady_clock::now();
        const bool bDone = run(argv[2], {argv[3], "bytes", argv[4]},
                               [&nBytes](std::string_view cChunk) { nBytes += static_cast<long long>(cChunk.size()); });
        const std::chrono::duration<double> tTaken = std::chrono::steady_clock::now() - tStart;
        // The runner hands on a closing line end after the output.
        const long long nWanted = std::atoll(argv[4]) + (std::strcmp(argv[2], "runner") == 0 ? 2 : 0);
        // With BYTES 1000 the runner must deliver 1002 and the bare loop 1000, so a run that lost
        // output yields no timing.
        if (!bDone || nBytes != nWanted) {
            std::fprintf(stderr, "bench_relay: relayed %lld of %lld bytes\n", nBytes, nWanted);
            return 1;
        }
        rusage oUsage;
        ::getrusage(RUSAGE_SELF, &oUsage);
        // RUSAGE_SELF leaves out the child, so the writer's own processor time is not in this sum.
        const double nProcessor = static_cast<double>(oUsage.ru_utime.tv_sec + oUsage.ru_stime.tv_sec) +
                                  static_cast<double>(oUsage.ru_utime.tv_usec + oUsage.ru_stime.tv_usec) / 1e6;
        std::printf("%.6f %.6f %lld\n", tTaken.count(), nProcessor, nBytes);
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "latency") == 0) {
        std::vector<long long> aDelays;
        aDelays.reserve(static_cast<std::size_t>(std::atoi(argv[4])));
        std::string cPartial;
        const bool bDone = run(argv[2], {argv[3], "lines", argv[4], argv[5]}, [&](std::string_view cChunk) {
            // Taken before the chunk is split, so the parsing does not count; lines that arrive in
            // one chunk share this time.
            const long long nNow = nowNs();
            // A chunk may end in the middle of a line; the rest waits here until its line end
            // arrives.
            cPartial.append(cChunk);
            std::size_t nEnd;
            while ((nEnd = cPartial.find('\n')) != std::string::npos) {
                // The runner's closing line end carries no time.
                if (nEnd > 0 && cPartial[0] != '\r') {
                    aDelays.push_back(nNow - std::atoll(cPartial.substr(0, nEnd).c_str()));
                }
                cPartial.erase(0, nEnd + 1);
            }
        });
        if (!bDone || aDelays.size() != static_cast<std::size_t>(std::atoi(argv[4]))) {
            std::fprintf(stderr, "bench_relay: %zu lines arrived\n", aDelays.size());
            return 1;
        }
        for (long long nDelay : aDelays) {
            std::printf("%lld\n", nDelay);
        }
        return 0;
    }
    std::fputs("usage: bench_relay throughput MODE WRITER BYTES | latency MODE WRITER LINES MS\n", stderr);
    return 2;
}
