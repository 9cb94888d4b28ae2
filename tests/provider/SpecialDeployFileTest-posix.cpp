// A deploy file that is no regular file (a FIFO, a device) is not read: the
// read-error line with the system's code, as for a folder, and no wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "descriptor/FileFunctions.h"
#include "provider/DeployProvider.h"
#include "support/RecordingPrinter.h"
#include "support/TempFolder.h"

namespace rtq {
namespace {

using namespace std::chrono_literals;

// Runs oBody; should it block on the FIFO, a writer that opens and closes
// the FIFO lets it go on, and the test fails instead of hanging.
template <typename Body>
auto boundedOnFifo(const std::string& cFifo, Body oBody) {
    auto oResult = std::async(std::launch::async, oBody);
    if (oResult.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on " << cFifo;
        int nFd = ::open(cFifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (nFd >= 0) {
            ::close(nFd);
        }
    }
    return oResult.get();
}

TEST(SpecialDeployFile, AFifoIsNotReadAndDoesNotBlock) {
    test::TempFolder oFolder;
    const std::string cFifo = oFolder.file("shop.deploy");
    ASSERT_EQ(::mkfifo(cFifo.c_str(), 0600), 0);
    int nError = 0;
    MaybeText cText = boundedOnFifo(cFifo, [&] { return READFILE(cFifo, nError); });
    EXPECT_EQ(cText, std::nullopt);
    EXPECT_EQ(nError, EINVAL);

    test::RecordingPrinter oPrinter;
    EXPECT_FALSE(boundedOnFifo(cFifo, [&] {
        return DeployProvider::run(oFolder.base(), "Shop.Project", std::nullopt, oPrinter);
    }));
    EXPECT_EQ(oPrinter.aCalls,
              std::vector<std::string>{"Error " + std::to_string(EINVAL) + " reading file " + cFifo + "\r\n"});
}

TEST(SpecialDeployFile, ADeviceIsNotRead) {
    int nError = 0;
    EXPECT_EQ(READFILE("/dev/zero", nError), std::nullopt);
    EXPECT_EQ(nError, EINVAL);
    EXPECT_EQ(READFILE("/dev/null", nError), std::nullopt);
    EXPECT_EQ(nError, EINVAL);
}

}  // namespace
}  // namespace rtq
