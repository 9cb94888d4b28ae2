/*
 * Checks READFILE and WRITEFILE, which return their result and report a system error code through
 * nError. Some tests work on real files in a temporary folder and take the expected codes from the
 * platform table. Others put a fake FileApi in force through ScopedFileApi, to bring about short
 * reads, impossible sizes and failed writes, and to count that each opened file is closed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "descriptor/FileApi.h"
#include "descriptor/FileFunctions.h"
#include "support/TestPlatform.h"
#include "support/TempFolder.h"

namespace rtq {
namespace {

// Binary mode keeps line ends as stored. A file that cannot be opened reads as empty text too.
std::string contentOf(const std::string& cFile) {
    std::ifstream oIn(cFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(oIn), {});
}

TEST(READFILE, ReturnsTheExactBytesAndClearsTheError) {
    test::TempFolder oFolder;
    // The explicit length carries the text past its zero byte, where a plain literal would end.
    const std::string cBytes("\xef\xbb\xbf<a>\r\n\0\xff</a>\n", 14);
    std::string cFile = oFolder.write("bytes.xml", cBytes);
    // Starts at a value other than zero, so the check for 0 proves that a successful read resets
    // it.
    int nError = 12345;
    MaybeText cText = READFILE(cFile, nError);
    ASSERT_TRUE(cText.has_value());
    EXPECT_EQ(*cText, cBytes);
    EXPECT_EQ(nError, 0);
}

TEST(READFILE, AnEmptyFileIsEmptyTextNotNoValue) {
    test::TempFolder oFolder;
    int nError = 7;
    MaybeText cText = READFILE(oFolder.write("empty", ""), nError);
    ASSERT_TRUE(cText.has_value());
    EXPECT_EQ(*cText, "");
    EXPECT_EQ(nError, 0);
}

TEST(READFILE, ReportsTheCodeOfTheFailedOpen) {
    test::TempFolder oFolder;
    struct Case {
        std::string cPath;
        int nExpected;
    };
    const Case aCases[] = {
        {oFolder.file("missing.deploy"), test::testPlatform().nMissingFile},
        {oFolder.folder("folder.deploy"), test::testPlatform().nFolderAsFile},
        {oFolder.file("no-such-folder/x.deploy"), test::testPlatform().nMissingFolder},
    };
    for (const Case& oCase : aCases) {
        int nError = 0;
        EXPECT_FALSE(READFILE(oCase.cPath, nError).has_value()) << oCase.cPath;
        EXPECT_EQ(nError, oCase.nExpected) << oCase.cPath;
    }
}

TEST(READFILE, ReadsALargeFileWhole) {
    test::TempFolder oFolder;
    // The odd 7 bytes keep the size off any round block boundary, and the zero byte would cut the
    // text short if it were handled as a C string.
    std::string cBig(48 * 1024 * 1024 + 7, 'x');
    cBig[12345] = '\0';
    int nError = 0;
    MaybeText cText = READFILE(oFolder.write("big", cBig), nError);
    ASSERT_TRUE(cText.has_value());
    // Compared inside EXPECT_TRUE so that a failure does not print both 48 MiB texts.
    EXPECT_TRUE(*cText == cBig);
}

// A file layer that serves one fixed file and can be told to fall short.
struct FakeFiles {
    // All state is static because the table's functions are lambdas without captures. nDeliver
    // caps each single read, and nReadError is both the code left behind and, when not zero, the
    // reason for read to return false.
    static inline std::uint64_t nSize = 0;
    static inline std::size_t nDeliver = 0;
    static inline int nReadError = 0;
    static inline int nOpen = 0;
    static inline int nClosed = 0;
    static inline int nLastError = 0;

    static FileApi table() {
        FileApi oApi = platformFileApi();
        oApi.openRead = [](const char*) -> FileApi::File {
            ++nOpen;
            // Cleared on open, so the code seen after a read is the one that read left.
            nLastError = 0;
            return 42;
        };
        oApi.size = [](FileApi::File, std::uint64_t* pSize) {
            *pSize = nSize;
            return true;
        };
        oApi.read = [](FileApi::File, char* pBuffer, std::size_t nCount, std::size_t* pRead) {
            std::size_t n = std::min(nCount, nDeliver);
            std::fill(pBuffer, pBuffer + n, 'r');
            *pRead = n;
            nLastError = nReadError;
            return nReadError == 0;
        };
        oApi.close = [](FileApi::File) { ++nClosed; };
        oApi.lastError = [] { return nLastError; };
        return oApi;
    }
};

TEST(READFILE, AShortReadIsNoValueWithTheCodeTheReadLeft) {
    const FileApi oApi = FakeFiles::table();
    ScopedFileApi oScope(oApi);
    struct Case {
        std::size_t nDeliver;
        int nReadError;
    };
    // A short read must end the attempt. With 10 bytes per call, a second read would complete the
    // 20 and yield a value, which the test rules out.
    for (const Case& oCase : {Case{10, 0}, Case{3, 0}, Case{3, 5}}) {
        FakeFiles::nSize = 20;
        FakeFiles::nDeliver = oCase.nDeliver;
        FakeFiles::nReadError = oCase.nReadError;
        FakeFiles::nOpen = FakeFiles::nClosed = 0;
        int nError = -1;
        EXPECT_FALSE(READFILE("any", nError).has_value());
        // A short read without a system error leaves 0 here, so callers must judge by the missing
        // value and not by the code.
        EXPECT_EQ(nError, oCase.nReadError);
        EXPECT_EQ(FakeFiles::nOpen, 1);
        EXPECT_EQ(FakeFiles::nClosed, 1);
    }
}

TEST(READFILE, ASizeBeyondAnyBufferIsNoValueAndClosesTheFile) {
    const FileApi oApi = FakeFiles::table();
    ScopedFileApi oScope(oApi);
    // The largest 64-bit number, which no buffer can hold. The file is already open when its size
    // is asked for, so it still has to be closed.
    FakeFiles::nSize = ~std::uint64_t(0);
    FakeFiles::nOpen = FakeFiles::nClosed = 0;
    int nError = 0;
    EXPECT_FALSE(READFILE("huge", nError).has_value());
    EXPECT_EQ(nError, platformFileApi().nNoMemory);
    EXPECT_EQ(FakeFiles::nClosed, 1);
}

TEST(WRITEFILE, ReplacesTheWholeContent) {
    test::TempFolder oFolder;
    std::string cFile = oFolder.write("out.txt", "a much longer earlier content");
    int nError = 99;
    // Five bytes, one of them zero, replace 29, so a leftover tail of the old content would show.
    EXPECT_TRUE(WRITEFILE(cFile, std::string("new\0x", 5), nError));
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(contentOf(cFile), std::string("new\0x", 5));

    // Writing empty text must leave a file of zero bytes and not remove it.
    EXPECT_TRUE(WRITEFILE(cFile, "", nError));
    EXPECT_EQ(nError, 0);
    EXPECT_TRUE(std::filesystem::exists(cFile));
    EXPECT_EQ(std::filesystem::file_size(cFile), 0u);
}

TEST(WRITEFILE, ReportsTheCodeOfTheFailedCreate) {
    test::TempFolder oFolder;
    int nError = 0;
    EXPECT_FALSE(WRITEFILE(oFolder.file("no-such-folder/out.txt"), "x", nError));
    EXPECT_EQ(nError, test::testPlatform().nMissingFolder);
    EXPECT_FALSE(WRITEFILE(oFolder.folder("a-folder"), "x", nError));
    EXPECT_EQ(nError, test::testPlatform().nFolderAsFile);
}

TEST(WRITEFILE, AShortWriteIsAFailureWithItsCode) {
    FileApi oApi = platformFileApi();
    // Static so that the close lambda can count without a capture. It is reset separately because
    // a static is initialised only once, and a repeated run would go on from the old count.
    static int s_nClosed;
    s_nClosed = 0;
    oApi.create = [](const char*) -> FileApi::File { return 7; };
    // Takes 5 of the 10 bytes and fails. The code from lastError must then reach nError, and the
    // file must still be closed once.
    oApi.write = [](FileApi::File, const char*, std::size_t nCount, std::size_t* pWritten) {
        *pWritten = nCount / 2;
        return false;
    };
    oApi.close = [](FileApi::File) { ++s_nClosed; };
    oApi.lastError = [] { return 28; };
    ScopedFileApi oScope(oApi);
    int nError = 0;
    EXPECT_FALSE(WRITEFILE("any", "0123456789", nError));
    EXPECT_EQ(nError, 28);
    EXPECT_EQ(s_nClosed, 1);
}

}  // namespace
}  // namespace rtq
