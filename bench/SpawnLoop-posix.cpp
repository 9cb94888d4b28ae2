// The baseline of the per-platform overhead: starts a program and waits for
// it, COUNT times, as bare as POSIX allows.
//   bench_spawn_loop PROGRAM COUNT
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: bench_spawn_loop PROGRAM COUNT\n", stderr);
        return 2;
    }
    const int nCount = std::atoi(argv[2]);
    char* aArgv[] = {argv[1], nullptr};
    for (int i = 0; i < nCount; ++i) {
        pid_t nPid = 0;
        int nStatus = 0;
        if (::posix_spawn(&nPid, argv[1], nullptr, nullptr, aArgv, environ) != 0 ||
            ::waitpid(nPid, &nStatus, 0) != nPid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
            std::fprintf(stderr, "bench_spawn_loop: run %d failed\n", i);
            return 1;
        }
    }
    return 0;
}
