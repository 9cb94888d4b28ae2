// The program the runner's tests start. Its arguments are a list of
// actions, done in order:
//   out <text>               writes text to standard output
//   err <text>               writes text to standard error
//   bytes <n>                writes n bytes of every value to standard output
//   sleep <ms>               waits
//   flood <ms>               writes blocks of 64 KiB to standard output
//                            without a pause for ms
//   stubborn                 ignores SIGTERM from now on
//   grandchild <ms> <text>   starts a copy of itself that waits ms, then
//                            writes text, holding the output open meanwhile
//   exit <code>              exits with code
//   signal                   ends by a signal
//   stdin                    closes its output, reads standard input to its
//                            end and exits 0 when nothing came
//   args ...                 writes every further argument, each followed by
//                            a NUL byte
//   raw ...                  writes its raw command line (Windows) and takes
//                            no further action
//   fds                      writes its open descriptors
//   handles                  writes how many descriptors or handles it has
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TestChild.h"

namespace {

void write(std::FILE* pStream, const std::string& cText) {
    std::fwrite(cText.data(), 1, cText.size(), pStream);
    std::fflush(pStream);
}

int readInputToEnd() {
    testchild::closeOutput();
    // The runner gives no end of input before the output has ended; should
    // it never come, fail instead of hanging the test.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(99);
    }).detach();
    std::size_t nTotal = 0;
    char aBuffer[256];
    while (std::size_t n = std::fread(aBuffer, 1, sizeof(aBuffer), stdin)) {
        nTotal += n;
    }
    return nTotal == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    testchild::useBinaryOutput();
    const std::vector<std::string> aArguments = testchild::arguments(argc, argv);
    auto argument = [&](std::size_t nAt) { return nAt < aArguments.size() ? aArguments[nAt] : std::string(); };
    for (std::size_t i = 0; i < aArguments.size(); ++i) {
        const std::string& cAction = aArguments[i];
        if (cAction == "out") {
            write(stdout, argument(++i));
        } else if (cAction == "err") {
            write(stderr, argument(++i));
        } else if (cAction == "bytes") {
            std::string cBytes(std::stoul(argument(++i)), '\0');
            for (std::size_t n = 0; n < cBytes.size(); ++n) {
                cBytes[n] = static_cast<char>(n % 256);
            }
            write(stdout, cBytes);
        } else if (cAction == "flood") {
            const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoul(argument(++i)));
            const std::string cBlock(64 * 1024, 'f');
            while (std::chrono::steady_clock::now() < tEnd) {
                write(stdout, cBlock);
            }
        } else if (cAction == "stubborn") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (cAction == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(argument(++i))));
        } else if (cAction == "grandchild") {
            std::string cWait = argument(++i);
            std::string cText = argument(++i);
            if (!testchild::startGrandchild(argv[0], {"sleep", cWait, "out", cText})) {
                return 98;
            }
        } else if (cAction == "exit") {
            return std::stoi(argument(++i));
        } else if (cAction == "signal") {
            std::raise(SIGTERM);
        } else if (cAction == "stdin") {
            return readInputToEnd();
        } else if (cAction == "args") {
            for (++i; i < aArguments.size(); ++i) {
                write(stdout, aArguments[i] + '\0');
            }
        } else if (cAction == "raw") {
            write(stdout, testchild::rawCommandLine());
            break;
        } else if (cAction == "fds") {
            write(stdout, testchild::describeDescriptors());
        } else if (cAction == "handles") {
            write(stdout, std::to_string(testchild::openHandleCount()));
        } else {
            write(stderr, "unknown action " + cAction);
            return 97;
        }
    }
    return 0;
}
