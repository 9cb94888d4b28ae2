// The command line: the executer's arguments, the tool's own options and
// what each refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/OptionParser.h"

namespace ftpdeploy {
namespace {

// The arguments of the executer's worked example, as the runner splits them.
std::vector<std::string> exampleArguments() {
    // One element is one argument, already split: the blank in the password and the backslashes of
    // the path need no quoting. The order matters to tests that append to the list or count its
    // six elements.
    return {"-source=C:\\Build\\Shop\\publish", "-dest=/www/shop", "-Host=ftp01",
            "-UserName=deployer", "-Password=s3cret pw", "-skip:directory=App_Data"};
}

// Also fixes the defaults for what the example leaves out: port 21 for a host without one, four
// parallel connections, no dry run and no certificate file.
TEST(OptionParser, ReadsTheExecutersArguments) {
    Options oOptions;
    std::string cError;
    ASSERT_TRUE(OptionParser::parse(exampleArguments(), oOptions, cError)) << cError;
    EXPECT_EQ(oOptions._Source, "C:\\Build\\Shop\\publish");
    EXPECT_EQ(oOptions._Dest, "/www/shop");
    EXPECT_EQ(oOptions._Host.name(), "ftp01");
    EXPECT_EQ(oOptions._Host.port(), 21);
    EXPECT_EQ(oOptions._User, "deployer");
    EXPECT_EQ(oOptions._Password, "s3cret pw");
    EXPECT_EQ(oOptions._Skip.path(), "App_Data");
    EXPECT_EQ(oOptions._Parallel, 4);
    EXPECT_FALSE(oOptions._WhatIf);
    EXPECT_FALSE(oOptions._Verbose);
    EXPECT_TRUE(oOptions._CaFile.empty());
}

TEST(OptionParser, TakesTheOptionsInAnyOrderWithTheToolsOwn) {
    std::vector<std::string> aArguments = exampleArguments();
    // Reversed, so that nothing can depend on -source coming first; the tool's own options then
    // follow the others.
    std::reverse(aArguments.begin(), aArguments.end());
    aArguments.push_back("-parallel=2");
    aArguments.push_back("-whatif");
    aArguments.push_back("-cacert=/tmp/ca.pem");
    aArguments.push_back("-retrypause=50");
    aArguments.push_back("-verbose");
    Options oOptions;
    std::string cError;
    ASSERT_TRUE(OptionParser::parse(aArguments, oOptions, cError)) << cError;
    EXPECT_EQ(oOptions._Source, "C:\\Build\\Shop\\publish");
    EXPECT_EQ(oOptions._Parallel, 2);
    EXPECT_TRUE(oOptions._WhatIf);
    EXPECT_EQ(oOptions._CaFile, "/tmp/ca.pem");
    EXPECT_EQ(oOptions._RetryPauseMs, 50);
    EXPECT_TRUE(oOptions._Verbose);
}

// An empty value is still a given option: -dest=, -UserName= and -Password= pass, where leaving
// the option out would be refused. An empty -source= is refused, as a case further down shows.
TEST(OptionParser, EmptyValuesWhereTheExecuterMayLeaveThemEmpty) {
    Options oOptions;
    std::string cError;
    ASSERT_TRUE(OptionParser::parse({"-source=s", "-dest=", "-Host=h", "-UserName=", "-Password=",
                                     "-skip:directory="},
                                    oOptions, cError))
        << cError;
    EXPECT_EQ(oOptions._Dest, "");
    EXPECT_EQ(oOptions._Password, "");
    EXPECT_TRUE(oOptions._Skip.empty());
}

// The same outcome as an empty -skip:directory=, so callers need not tell the two apart.
TEST(OptionParser, WithoutSkipNothingIsLeftOut) {
    Options oOptions;
    std::string cError;
    ASSERT_TRUE(OptionParser::parse({"-source=s", "-dest=/", "-Host=h", "-UserName=u", "-Password=p"},
                                    oOptions, cError));
    EXPECT_TRUE(oOptions._Skip.empty());
}

// One command line to refuse, told as a change to the example: first cDropped is taken out, then
// aChange is added at the end. To replace an option both are needed, or it would be refused as
// given twice.
struct Refusal {
    std::vector<std::string> aChange;  // replaces or adds to the example
    std::string cDropped;              // an option taken out of the example
    std::string cMessage;
};

// Carries no state of its own; it only ties the cases below to the one test body.
class OptionParserRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(OptionParserRefuses, WithALineSayingWhich) {
    const Refusal& oCase = GetParam();
    std::vector<std::string> aArguments;
    for (const std::string& cArgument : exampleArguments()) {
        // rfind() with position 0 matches only at the start of the argument. The = is part of what
        // is compared, so -Host takes out -Host=ftp01 but would not touch a longer option name
        // beginning the same way.
        if (oCase.cDropped.empty() || cArgument.rfind(oCase.cDropped + "=", 0) != 0) {
            aArguments.push_back(cArgument);
        }
    }
    // Added after the example's six arguments, which makes a single extra one argument 7 in the
    // message.
    aArguments.insert(aArguments.end(), oCase.aChange.begin(), oCase.aChange.end());
    Options oOptions;
    std::string cError;
    EXPECT_FALSE(OptionParser::parse(aArguments, oOptions, cError));
    // The whole line is compared, so a new wording has to be changed here as well.
    EXPECT_EQ(cError, oCase.cMessage);
    // The example's password, and the mistyped ones in the cases, must not get into the message.
    // That is why a misspelt option is shown without its value and a stray argument only by its
    // number.
    EXPECT_EQ(cError.find("s3cret"), std::string::npos);
}

// The first five each lack one required option. Then come names that are unknown, differ only in
// case or are given twice, options with a value too many or too few, numbers out of range, and
// values of the right option that cannot be used. Where -host stands in for -Host, the unknown
// name is reported rather than the missing option.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionParserRefuses,
    testing::Values(
        Refusal{{}, "-source", "missing option -source"},
        Refusal{{}, "-dest", "missing option -dest"},
        Refusal{{}, "-Host", "missing option -Host"},
        Refusal{{}, "-UserName", "missing option -UserName"},
        Refusal{{}, "-Password", "missing option -Password (or set FTPDEPLOY_PASSWORD)"},
        Refusal{{"-Pasword=s3cret"}, "", "unknown option -Pasword"},
        Refusal{{"-host=ftp02"}, "-Host", "unknown option -host (the option is written -Host)"},
        Refusal{{"-Host=ftp02"}, "", "option -Host given twice"},
        Refusal{{"-whatif=yes"}, "", "option -whatif takes no value"},
        Refusal{{"-verbose=1"}, "", "option -verbose takes no value"},
        Refusal{{"-cacert"}, "", "option -cacert needs a value: -cacert=..."},
        Refusal{{"s3cret"}, "", "argument 7 is no option"},
        Refusal{{"-parallel=0"}, "", "-parallel takes a number from 1 to 16"},
        Refusal{{"-parallel=17"}, "", "-parallel takes a number from 1 to 16"},
        Refusal{{"-parallel=two"}, "", "-parallel takes a number from 1 to 16"},
        Refusal{{"-retrypause=-5"}, "", "-retrypause takes milliseconds, from 0 to 600000"},
        Refusal{{"-Host=my host"}, "-Host",
                "-Host takes a host name or address, optionally with :port: the host name holds a character no host "
                "name has (a blank, /, @, ...)"},
        Refusal{{"-Host=h:70000"}, "-Host",
                "-Host takes a host name or address, optionally with :port: the part after the last colon is no "
                "port from 1 to 65535"},
        Refusal{{"-Host=ftpes:/h"}, "-Host",
                "-Host takes a host name or address, optionally with :port: a scheme ends in :// (as in "
                "ftpes://HOST)"},
        Refusal{{"-Host=:21"}, "-Host", "-Host takes a host name or address, optionally with :port: no host name before the port"},
        Refusal{{"-Host=[::1"}, "-Host", "-Host takes a host name or address, optionally with :port: [ without its closing ]"},
        Refusal{{"-Host=[fe80::g]"}, "-Host",
                "-Host takes a host name or address, optionally with :port: no IPv6 address (hexadecimal groups "
                "with colons)"},
        Refusal{{"-skip:directory=../up"}, "-skip:directory",
                "-skip:directory takes a folder path below the source, without . or .."},
        Refusal{{"-source="}, "-source", "-source names no folder"},
        Refusal{{"-dest=/www\r\nDELE index.html"}, "-dest", "-dest holds a control character"},
        Refusal{{"-Password=s3cret\n"}, "-Password", "-Password holds a control character"},
        Refusal{{"-UserName=a\tb"}, "-UserName", "-UserName holds a control character"}));

// The smallest complete command line with one more option at its end. The place of -dest, index 1,
// is relied on by the test that replaces or removes it.
std::vector<std::string> argumentsWith(const std::string& cExtra) {
    return {"-source=/tmp",  "-dest=site", "-Host=127.0.0.1", "-UserName=u",
            "-Password=pw", cExtra};
}

// Counted from the start, no step may lead above it: in /a/../../secret the first .. returns to
// the root and the second leaves it. The message tells an absolute path from one that starts in
// the login folder, but leaves out the path.
TEST(OptionParser, RefusesADestinationAboveItsStartWithoutShowingIt) {
    const std::pair<const char*, const char*> aCases[] = {
        {"-dest=/../secret", "-dest climbs with .. above the root folder /"},
        {"-dest=/a/../../secret", "-dest climbs with .. above the root folder /"},
        {"-dest=../secret", "-dest climbs with .. above the login folder it starts from"},
        {"-dest=a/../../secret", "-dest climbs with .. above the login folder it starts from"},
    };
    for (const auto& [cArgument, cMessage] : aCases) {
        std::vector<std::string> aArguments = argumentsWith("-parallel=1");
        // Put in place of the -dest already there; a second one would be refused as given twice
        // before its path mattered.
        aArguments[1] = cArgument;
        Options oOptions;
        std::string cError;
        EXPECT_FALSE(OptionParser::parse(aArguments, oOptions, cError)) << cArgument;
        EXPECT_EQ(cError, cMessage);
    }
    std::vector<std::string> aArguments = argumentsWith("-dest=/a/../b");
    // Takes out the first -dest, so that the one added at the end is the only one. Its path
    // /a/../b goes down one folder and back up to the root, never above it, and is accepted.
    aArguments.erase(aArguments.begin() + 1);
    Options oOptions;
    std::string cError;
    ASSERT_TRUE(OptionParser::parse(aArguments, oOptions, cError)) << cError;
}

TEST(OptionParser, TakesTheTimeoutInSeconds) {
    Options oOptions;
    std::string cError;
    ASSERT_TRUE(OptionParser::parse(argumentsWith("-parallel=1"), oOptions, cError)) << cError;
    // The default, as this command line names no timeout.
    EXPECT_EQ(oOptions._TimeoutSeconds, 30);
    ASSERT_TRUE(OptionParser::parse(argumentsWith("-timeout=1"), oOptions, cError)) << cError;
    EXPECT_EQ(oOptions._TimeoutSeconds, 1);
    // One below and one above the range, a number with a unit behind it, and no number at all; one
    // message serves them all.
    for (const char* cBad : {"-timeout=0", "-timeout=3601", "-timeout=5s", "-timeout="}) {
        Options oOther;
        EXPECT_FALSE(OptionParser::parse(argumentsWith(cBad), oOther, cError)) << cBad;
        EXPECT_EQ(cError, "-timeout takes seconds, from 1 to 3600");
    }
}

// The last argument of parse() stands for the value of the environment variable; the tests that
// leave it out get no password from there.
TEST(OptionParser, TakesThePasswordFromTheEnvironmentOnlyWithoutTheOption) {
    const std::vector<std::string> aWithout{"-source=s", "-dest=/", "-Host=h", "-UserName=u"};
    Options oFromEnvironment;
    std::string cError;
    ASSERT_TRUE(OptionParser::parse(aWithout, oFromEnvironment, cError, "env pw")) << cError;
    EXPECT_EQ(oFromEnvironment._Password, "env pw");

    std::vector<std::string> aWith = aWithout;
    // Given but empty still counts as given: the empty password is taken, not the one from the
    // environment.
    aWith.push_back("-Password=");
    Options oGiven;
    ASSERT_TRUE(OptionParser::parse(aWith, oGiven, cError, "env pw")) << cError;
    EXPECT_EQ(oGiven._Password, "");

    // A variable that is not set and one set to nothing are treated alike: both lead to the
    // missing option. The cast gives the two elements one type, without which the list would not
    // compile.
    for (const char* cUnset : {static_cast<const char*>(nullptr), ""}) {
        Options oNone;
        EXPECT_FALSE(OptionParser::parse(aWithout, oNone, cError, cUnset));
        EXPECT_EQ(cError, "missing option -Password (or set FTPDEPLOY_PASSWORD)");
    }
    Options oBroken;
    // The password from the environment is held to the same rule as the option, since a line break
    // in it could start a further FTP command. The message names the variable, so the user knows
    // where to look.
    EXPECT_FALSE(OptionParser::parse(aWithout, oBroken, cError, "pw\r\nDELE x"));
    EXPECT_EQ(cError, "FTPDEPLOY_PASSWORD holds a control character");
}

TEST(SftpOptions, KnownHostsNamesAFile) {
    std::vector<std::string> aArguments{"-source=s", "-dest=/", "-Host=sftp://web01", "-UserName=u",
                                        "-Password=p"};
    Options oOptions;
    std::string cError;
    ASSERT_TRUE(OptionParser::parse(aArguments, oOptions, cError)) << cError;
    EXPECT_TRUE(oOptions._KnownHosts.empty());
    aArguments.push_back("-knownhosts=/etc/ssh/ssh_known_hosts");
    ASSERT_TRUE(OptionParser::parse(aArguments, oOptions, cError)) << cError;
    EXPECT_EQ(oOptions._KnownHosts, "/etc/ssh/ssh_known_hosts");
    // Overwrites the option added before, so that the empty value is what gets refused and not a
    // second -knownhosts.
    aArguments.back() = "-knownhosts=";
    Options oEmpty;
    EXPECT_FALSE(OptionParser::parse(aArguments, oEmpty, cError));
    EXPECT_EQ(cError, "-knownhosts names no file");
}

}  // namespace
}  // namespace ftpdeploy
