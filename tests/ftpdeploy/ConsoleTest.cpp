// The console's lines.
#include <gtest/gtest.h>

#include <string>

#include "CapturedStream.h"
#include "base/Console.h"

namespace ftpdeploy {
namespace {

// Masking happens where the server's texts come in; the tool's own words
// (file names, host, user) reach the console unchanged.
TEST(Console, WritesWholeLinesWithTheirControlBytesEscaped) {
    CapturedStream oOut;
    CapturedStream oErr;
    {
        Console oConsole(oOut.get(), oErr.get());
        oConsole.line("[1/2] index.html 4 B");
        oConsole.line("two\nlines\r");
        // A server's text may try to erase the line, ring, or print one of its own.
        oConsole.line("550 \x1b[2K\x07\rftpdeploy: published \xc2\x9b" "1A \x7f\t caf\xc3\xa9 \\x1B");
        oConsole.error("error: cannot send index.html: server said ***");
    }
    EXPECT_EQ(oOut.text(), "[1/2] index.html 4 B\ntwo\\nlines\\r\n"
                           "550 \\x1B[2K\\x07\\rftpdeploy: published \\u009B1A \\x7F\\t caf\xc3\xa9 \\x1B\n");
    EXPECT_EQ(oErr.text(), "error: cannot send index.html: server said ***\n");
}

}  // namespace
}  // namespace ftpdeploy
