// The child of the relay benchmarks.
//   bench_writer bytes N        writes N bytes to standard output in 64 KiB writes
//   bench_writer lines N MS     writes N lines, one every MS milliseconds; each
//                               holds the CLOCK_MONOTONIC time of its write in ns
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool writeAll(const char* pText, std::size_t nLength) {
    while (nLength > 0) {
        ssize_t n = ::write(STDOUT_FILENO, pText, nLength);
        if (n < 0) {
            return false;
        }
        pText += n;
        nLength -= static_cast<std::size_t>(n);
    }
    return true;
}

long long nowNs() {
    timespec oNow;
    ::clock_gettime(CLOCK_MONOTONIC, &oNow);
    return oNow.tv_sec * 1000000000LL + oNow.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "bytes") == 0) {
        long long nLeft = std::atoll(argv[2]);
        const std::vector<char> aBlock(65536, 'x');
        while (nLeft > 0) {
            const std::size_t n = nLeft < 65536 ? static_cast<std::size_t>(nLeft) : aBlock.size();
            if (!writeAll(aBlock.data(), n)) {
                return 1;
            }
            nLeft -= static_cast<long long>(n);
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "lines") == 0) {
        const int nLines = std::atoi(argv[2]);
        const long long nInterval = std::atoll(argv[3]) * 1000000LL;
        long long nNext = nowNs() + nInterval;
        for (int i = 0; i < nLines; ++i) {
            timespec oAt{static_cast<time_t>(nNext / 1000000000LL), static_cast<long>(nNext % 1000000000LL)};
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &oAt, nullptr) != 0) {
            }
            const std::string cLine = std::to_string(nowNs()) + "\n";
            if (!writeAll(cLine.data(), cLine.size())) {
                return 1;
            }
            nNext += nInterval;
        }
        return 0;
    }
    std::fputs("usage: bench_writer bytes N | lines N MS\n", stderr);
    return 2;
}
