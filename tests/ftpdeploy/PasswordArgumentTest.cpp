// The password's removal from the argument memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/PasswordArgument.h"

namespace ftpdeploy {
namespace {

// The option must stand at the very start, in this exact case and with its equals sign. The rows
// with "-password=", "-Password" and "-dest=-Password=x" must therefore come back untouched.
TEST(PasswordArgument, ClearsOnlyThePasswordValueOfAnArgument) {
    const std::vector<std::pair<std::string, std::string>> aCases{
        {"-Password=Pw 7!x%q#", "-Password="},
        {"-Password=", "-Password="},
        {"-UserName=deployer", "-UserName=deployer"},
        {"-Password", "-Password"},
        {"-password=lower", "-password=lower"},
        {"-dest=-Password=x", "-dest=-Password=x"},
    };
    for (const auto& [cBefore, cAfter] : aCases) {
        std::vector<char> aBuffer(cBefore.begin(), cBefore.end());
        // A vector made from a string has no terminator, and forget() gets a bare pointer with no
        // length.
        aBuffer.push_back('\0');
        PasswordArgument::forget(aBuffer.data());
        // Every byte of the old value is gone, not only the first.
        EXPECT_EQ(std::string(aBuffer.data(), aBuffer.size() - 1),
                  cAfter + std::string(cBefore.size() - cAfter.size(), '\0'));

        // The wide overload gets the same cases; widening character by character is enough because
        // they are plain ASCII.
        std::wstring cWide(cBefore.begin(), cBefore.end());
        PasswordArgument::forget(cWide.data());
        EXPECT_EQ(cWide, std::wstring(cAfter.begin(), cAfter.end()) +
                             std::wstring(cBefore.size() - cAfter.size(), L'\0'));
    }
}

// Blanks keep the length, so the tail stays where it was and still parses as the same arguments.
TEST(PasswordArgument, BlanksThePasswordInAWholeCommandLine) {
    // The program name, then arguments as the Microsoft runtime splits them:
    // the line is cHead + cValue + cTail, and cValue the raw text to go.
    struct LineCase {
        std::string cHead;
        // Raw text, quotes and backslashes included: the value written "a \"b\" c" in the line is
        // eleven characters and must leave eleven blanks.
        std::string cValue;
        std::string cTail;
        // False means the line must stay as it was; cValue is empty in those rows.
        bool bForgotten;
    };
    // Quotes may open before the option, in the middle of its name or around its value. Blanks
    // inside quotes don't end an argument, so the "-Password=c" within -dest is no option, while
    // the one after it is.
    const std::vector<LineCase> aCases{
        {R"("C:\Tools\ftpdeploy.exe" -Host=ftp01 -Password=)", "s3cret",
         R"( -skip:directory="App_Data")", true},
        {R"(ftpdeploy.exe "-Password=)", R"(Pw 7!x%q#")", " -UserName=u", true},
        {R"(ftpdeploy.exe -Password=)", R"("a \"b\" c")", " -x", true},
        {R"(ftpdeploy.exe -Pass"word=)", R"(q"q)", " -x", true},
        {"ftpdeploy.exe\t-Password=", "tab", "\t-x", true},
        {R"(ftpdeploy.exe -dest="a b -Password=c" -Password=)", "z", "", true},
        // Only an argument that is the option counts.
        {R"("C:\-Password=p\ftpdeploy.exe" -dest="/-Password=d" x-Password=y -Password)", "",
         "", false},
        {"ftpdeploy.exe", "", "", false},
        {"", "", "", false},
    };
    for (const LineCase& oCase : aCases) {
        const std::string cBefore = oCase.cHead + oCase.cValue + oCase.cTail;
        const std::string cAfter =
            oCase.cHead +
            (oCase.bForgotten ? std::string(oCase.cValue.size(), ' ') : oCase.cValue) + oCase.cTail;
        std::string cLine = cBefore;
        // Works in place on the string's own buffer; for the empty line that is just the
        // terminator.
        PasswordArgument::forgetInCommandLine(cLine.data());
        EXPECT_EQ(cLine, cAfter) << cBefore;
        std::wstring cWide(cBefore.begin(), cBefore.end());
        PasswordArgument::forgetInCommandLine(cWide.data());
        EXPECT_EQ(cWide, std::wstring(cAfter.begin(), cAfter.end())) << cBefore;
    }
}

}  // namespace
}  // namespace ftpdeploy
