/*
 * Checks how a parameter string is split into arguments, how one value is quoted, and how a
 * program and its parameters become one command line. Splitting is checked against a table of
 * fixed cases. Quoting and joining are checked against exact texts and then by feeding their
 * results back to the splitting functions. The last test takes its expected arguments from split
 * itself, so it relies on the table to prove split right.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "runner/WindowsArguments.h"

namespace rtq::test {
namespace {

using Arguments = std::vector<Text>;

// PrintTo lets GoogleTest show a failing case by its name instead of dumping the bytes of the
// struct.
struct SplitCase {
    const char* cName;
    const char* cParameters;
    Arguments aExpected;
    friend void PrintTo(const SplitCase& oCase, std::ostream* pStream) { *pStream << oCase.cName; }
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

// Backslashes count only before a quote: each pair gives one, and an odd one left over makes the
// quote literal, so a\\\"b gives a\"b. Inside quotes a doubled quote gives one quote and the
// quotes stay open, so a"b"" c d is the single argument ab" c d.
TEST_P(SplitTest, GivesTheArgumentsOfTheMicrosoftRuntime) {
    EXPECT_EQ(WindowsArguments::split(GetParam().cParameters), GetParam().aExpected);
}

// The first six are the table of Microsoft's "Parsing C++ command-line
// arguments", without the program name.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitTest,
    testing::Values(
        SplitCase{"QuotesGroup", R"("a b c" d e)", {"a b c", "d", "e"}},
        SplitCase{"EscapedQuoteAndBackslash", R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
        SplitCase{"BackslashesLiteralBeforeOthers", R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
        SplitCase{"OddBackslashesBeforeQuote", R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
        SplitCase{"EvenBackslashesBeforeQuote", R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
        SplitCase{"DoubledQuoteInsideQuotes", R"(a"b"" c d)", {"ab\" c d"}},
        SplitCase{"Empty", "", {}},
        SplitCase{"OnlyBlanks", " \t  ", {}},
        SplitCase{"LeadingAndTrailingBlanks", "  -verb:sync\t-source:x  ", {"-verb:sync", "-source:x"}},
        SplitCase{"TabSeparates", "a\tb", {"a", "b"}},
        SplitCase{"EmptyQuotedArgument", R"(a "" b)", {"a", "", "b"}},
        SplitCase{"UnclosedQuoteRunsToTheEnd", R"(x "a b  )", {"x", "a b  "}},
        SplitCase{"QuotedPartsInsideAnArgument", R"("a b"c"d e")", {"a bcd e"}},
        SplitCase{"DoubledQuoteClosesNothing", R"("a""b")", {"a\"b"}},
        SplitCase{"FourQuotes", R"("""")", {"\""}},
        SplitCase{"TrailingBackslash", R"(a\)", {R"(a\)"}},
        SplitCase{"BackslashesBeforeClosingQuote", R"("C:\dir\\" next)", {R"(C:\dir\)", "next"}},
        SplitCase{"EscapedQuoteOpensNothing", R"(\"a b)", {"\"a", "b"}},
        SplitCase{"NewlineIsNoBlank", "a\nb", {"a\nb"}}),
    caseName);

TEST(WindowsArgumentsQuote, LeavesWhatNeedsNoQuotesAndQuotesTheRest) {
    EXPECT_EQ(WindowsArguments::quote("plain"), "plain");
    // Backslashes that stand before no quote are literal, so they alone call for no quoting.
    EXPECT_EQ(WindowsArguments::quote(R"(C:\dir\file)"), R"(C:\dir\file)");
    // Without the quotes an empty value would vanish from the command line.
    EXPECT_EQ(WindowsArguments::quote(""), R"("")");
    EXPECT_EQ(WindowsArguments::quote("a b"), R"("a b")");
    // The last backslash is doubled because it now stands before the closing quote, which it would
    // otherwise escape.
    EXPECT_EQ(WindowsArguments::quote(R"(C:\Program Files\)"), R"("C:\Program Files\\")");
    EXPECT_EQ(WindowsArguments::quote(R"(say "hi")"), R"("say \"hi\"")");
    // The one backslash before the quote becomes two, and a third escapes the quote itself.
    EXPECT_EQ(WindowsArguments::quote(R"(a\"b)"), R"("a\\\"b")");
}

TEST(WindowsArgumentsQuote, SplitGivesEveryValueBack) {
    const Arguments aValues = {
        "", "plain", "with space", "tab\there", "quote\"inside", "\"", "\"\"", R"(trailing\)",
        R"(trailing\\)", R"(back\slash)", R"(\")", R"(a\\"b)", R"(C:\Program Files\)",
        "new\nline", "ends with blank ", " ", R"(-dest:auto,computerName="https://h:8172/x")",
    };
    for (const Text& cValue : aValues) {
        EXPECT_EQ(WindowsArguments::split(WindowsArguments::quote(cValue)), Arguments{cValue})
            << "value [" << cValue << "] quoted as [" << WindowsArguments::quote(cValue) << "]";
    }
    // All values in one line: quotes left open by one value would swallow its neighbour, which the
    // single values above cannot show.
    Text cAll;
    for (const Text& cValue : aValues) {
        cAll += " " + WindowsArguments::quote(cValue);
    }
    EXPECT_EQ(WindowsArguments::split(cAll), aValues);
}

TEST(WindowsArgumentsCommandLine, QuotesTheProgramAndKeepsTheParameters) {
    // The parameters bring their own leading blank, so no second one is added; blanks further
    // inside stay as they are too.
    EXPECT_EQ(WindowsArguments::commandLine(R"(C:\Program Files\IIS\msdeploy.exe)", " -verb:sync"),
              R"("C:\Program Files\IIS\msdeploy.exe" -verb:sync)");
    EXPECT_EQ(WindowsArguments::commandLine("ftpdeploy.exe", R"( "a b"  c)"),
              R"("ftpdeploy.exe" "a b"  c)");
    EXPECT_EQ(WindowsArguments::commandLine("tool", ""), R"("tool")");
    // Glued on, the first argument would be read as part of the program.
    EXPECT_EQ(WindowsArguments::commandLine("tool", "first"), R"("tool" first)");
}

TEST(WindowsArgumentsCommandLine, SplitCommandLineReadsTheProgramWithoutEscapes) {
    EXPECT_EQ(WindowsArguments::splitCommandLine(R"("C:\Program Files\x.exe" -a "b c")"),
              (Arguments{R"(C:\Program Files\x.exe)", "-a", "b c"}));
    EXPECT_EQ(WindowsArguments::splitCommandLine(R"("C:\dir\"tool a\"b)"),
              (Arguments{R"(C:\dir\tool)", "a\"b"}));
    // The quote opens in the middle of the name, which keeps the blank between y and z.
    EXPECT_EQ(WindowsArguments::splitCommandLine(R"(C:\x\"y z"w v)"), (Arguments{R"(C:\x\y zw)", "v"}));
    // An empty line still gives one entry, the empty program name, while split gives none for an
    // empty string.
    EXPECT_EQ(WindowsArguments::splitCommandLine(""), (Arguments{""}));
}

TEST(WindowsArgumentsCommandLine, CommandLineSplitsIntoProgramAndArguments) {
    const std::vector<std::pair<Text, Text>> aRuns = {
        {R"(C:\Program Files\IIS\Microsoft Web Deploy V3\msdeploy.exe)",
         R"( -verb:sync -source:contentPath="C:\src dir\" -skip:Directory=\\logs)"},
        {"ftpdeploy.exe", R"( --host "ftp.example.org" --user "a""b")"},
        {"tool", "first second"},
        {R"(C:\tool)", ""},
    };
    for (const auto& [cProgram, cParameters] : aRuns) {
        Arguments aExpected = WindowsArguments::split(cParameters);
        // The program is expected back exactly as given, with its blanks and backslashes, in front
        // of the split parameters.
        aExpected.insert(aExpected.begin(), cProgram);
        EXPECT_EQ(WindowsArguments::splitCommandLine(WindowsArguments::commandLine(cProgram, cParameters)),
                  aExpected)
            << cProgram << " with [" << cParameters << "]";
    }
}

}  // namespace
}  // namespace rtq::test
