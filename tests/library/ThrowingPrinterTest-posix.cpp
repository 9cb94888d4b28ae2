// No exception leaves the library: a printer that throws ends the run with
// 0, and the failure report says what happened. (POSIX: exceptions do not
// cross the DLLs of the static MinGW runtime.)
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "HostPlatform.h"
#include "rtq/deployment_provider.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"

namespace rtq {
namespace {

// Records the text before it throws, so the list shows what reached the printer on each call, the
// failing ones included.
struct ThrowingPrinter {
    std::vector<std::string> aCalls;
    static void RTQ_CALL output(void* pContext, const char* cText, size_t nLength) {
        static_cast<ThrowingPrinter*>(pContext)->aCalls.emplace_back(cText, nLength);
        throw std::runtime_error("printer gone");
    }
};

TEST(ThrowingPrinter, EndsTheRunWithZeroAndTheReportSaysWhy) {
    std::string cError;
    void* pLibrary = hostPlatform().loadLibrary(RTQ_LIBRARY_FILE, cError);
    ASSERT_NE(pLibrary, nullptr) << cError;
    void* pEntry = hostPlatform().findFunction(pLibrary, "DEPLOYPROVIDER");
    rtq_DEPLOYPROVIDER_function pFunction = nullptr;
    std::memcpy(&pFunction, &pEntry, sizeof(pFunction));
    const rtq_deploy_provider* pClass = pFunction();

    test::TempFolder oFolder;
    ThrowingPrinter oPrinter;
    rtq_printer oCPrinter{&oPrinter, ThrowingPrinter::output};
    // The folder has no deploy file, so the run prints an error line, and the exception from that
    // print is what ends it.
    EXPECT_EQ(pClass->run(oFolder.base().c_str(), "Shop.Project", nullptr, &oCPrinter), 0);
    EXPECT_STREQ(pClass->lastFailure(), "Internal error in run: printer gone");
    // Two calls are expected: the read error, whose exception ends the run, and then the library's
    // own line about that exception. The printer throws on this second line too, and run must
    // still return 0.
    EXPECT_EQ(oPrinter.aCalls, (std::vector<std::string>{"Error " + std::to_string(test::testPlatform().nMissingFile) +
                                                             " reading file " + oFolder.base() + "shop.deploy\r\n",
                                                         "Internal error: printer gone\r\n"}));
    oPrinter.aCalls.clear();
    EXPECT_EQ(pClass->loadDocument(oFolder.file("missing").c_str(), &oCPrinter), nullptr);
    // The report names the function that failed, loadDocument here and run above.
    EXPECT_STREQ(pClass->lastFailure(), "Internal error in loadDocument: printer gone");
}

}  // namespace
}  // namespace rtq
