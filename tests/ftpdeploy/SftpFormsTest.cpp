#include <gtest/gtest.h>

#include "base/HostAddress.h"
#include "cli/OptionParser.h"
#include "remote/HostKey.h"
#include "remote/SftpConnection.h"
#include "remote/SftpChannel.h"
#include "remote/SftpSite.h"
#include "remote/SshAgent.h"
#include "remote/SshKeyFile.h"

namespace ftpdeploy {
namespace {

struct KeyCase {
    const char* cPublic;  // the base64 field of a .pub file
    const char* cType;
    const char* cFingerprint;  // as ssh-keygen -l -E sha256 prints it
};

TEST(HostKeys, NameTheTypeAndTheFingerprintAsSshKeygenDoes) {
    const KeyCase aCases[] = {
        {"AAAAC3NzaC1lZDI1NTE5AAAAIMZLoOf2TKskrpGzLcYWympWAiveL44+jqhd+xvFjwHc", "ssh-ed25519",
         "SHA256:6GT7a8kPSdqtIch35RwpWLz9u129Rkp7JMUSU1A4Z58"},
        {"AAAAB3NzaC1yc2EAAAADAQABAAAAgQDLqv9wqUJJCwoV8c7XwO251iQwlrTZv70P/G+nptLDWljzvWPO02DJxwvf9x"
         "ICM3VizT+SFwlQoCPbWc5qETWHpr7LBCxGLVAbfU1XcfJmZR0gz2ZmrrTOZVuj87Y7Z4idblASsl/AXvE5Wc/p0MHJj"
         "g4S+TvF/zKjxjCRiKA9XQ==",
         "ssh-rsa", "SHA256:UQq9Cn0LrwhRSaNN3E9V/xHUqrRrMIApjrGkNfBZQrg"},
    };
    for (const KeyCase& oCase : aCases) {
        HostKey oKey(HostKey::fromBase64(oCase.cPublic));
        EXPECT_EQ(oKey.type(), oCase.cType);
        EXPECT_EQ(oKey.fingerprint(), oCase.cFingerprint);
    }
    // A blob too short or with a length beyond its end names no type.
    EXPECT_EQ(HostKey(std::string("\0\0", 2)).type(), "unknown");
    EXPECT_EQ(HostKey(std::string("\0\0\0\x20ssh", 7)).type(), "unknown");
}

TEST(HostKeys, EncodeBase64WithAndWithoutPadding) {
    const std::pair<const char*, const char*> aCases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}};
    for (const auto& [cData, cText] : aCases) {
        EXPECT_EQ(HostKey::base64(cData, false), cText);
        std::string cPadded = cText;
        cPadded.append((4 - cPadded.size() % 4) % 4, '=');
        EXPECT_EQ(HostKey::base64(cData, true), cPadded);
    }
}

TEST(SftpHosts, TakeTheSchemeWithPort22AndKeepItForLoopback) {
    const std::tuple<const char*, const char*, int> aCases[] = {
        {"sftp://web01", "web01", 22},
        {"SFTP://web01:2222", "web01", 2222},
        {"sftp://127.0.0.1:2200", "127.0.0.1", 2200},
        {"sftp://[::1]", "::1", 22},
    };
    for (const auto& [cText, cName, nPort] : aCases) {
        HostAddress oHost;
        std::string cError;
        ASSERT_TRUE(oHost.parse(cText, cError)) << cText << ": " << cError;
        EXPECT_TRUE(oHost.ssh()) << cText;
        EXPECT_EQ(oHost.security(), Security::Ssh) << cText;
        EXPECT_EQ(oHost.name(), cName);
        EXPECT_EQ(oHost.port(), nPort);
        EXPECT_EQ(oHost.urlScheme(), "sftp");
    }
    HostAddress oFtp;
    ASSERT_TRUE(oFtp.parse("127.0.0.1"));
    EXPECT_FALSE(oFtp.ssh());
}

TEST(SftpHosts, UrlsEscapeEveryNameAndMarkFolders) {
    HostAddress oHost;
    ASSERT_TRUE(oHost.parse("sftp://web01:2222"));
    EXPECT_EQ(SftpConnection::url(oHost, "/", true), "sftp://web01:2222/");
    EXPECT_EQ(SftpConnection::url(oHost, "/home/a b/ü#?.txt", false),
              "sftp://web01:2222/home/a%20b/%C3%BC%23%3F.txt");
    EXPECT_EQ(SftpConnection::url(oHost, "/home/x%y", true), "sftp://web01:2222/home/x%25y/");
    HostAddress oV6;
    ASSERT_TRUE(oV6.parse("sftp://[::1]"));
    EXPECT_EQ(SftpConnection::url(oV6, "/w", true), "sftp://[::1]:22/w/");
}

TEST(SftpCommands, QuotePathsAndGiveTimesInLibcurlsForm) {
    EXPECT_EQ(SftpConnection::quoted("/a b/c"), "\"/a b/c\"");
    EXPECT_EQ(SftpConnection::quoted("/say \"hi\"\\now"), "\"/say \\\"hi\\\"\\\\now\"");
    EXPECT_EQ(SftpChannel::commandTime(0), "19700101 00:00:00 GMT");
    EXPECT_EQ(SftpChannel::commandTime(1577934245), "20200102 03:04:05 GMT");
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
    aArguments.back() = "-knownhosts=";
    Options oEmpty;
    EXPECT_FALSE(OptionParser::parse(aArguments, oEmpty, cError));
    EXPECT_EQ(cError, "-knownhosts names no file");
}

struct KeyFileCase {
    const char* cText;
    const char* cType;
    bool bEncrypted;
    const char* cProblem;  // the start of it, "" for none
};

TEST(SshKeyFiles, TellTypeAndEncryptionFromTheFileAlone) {
    const KeyFileCase aCases[] = {
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----\n", "ssh-rsa", false, ""},
        {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nMIIB\n"
         "-----END RSA PRIVATE KEY-----\n",
         "ssh-rsa", true, ""},
        {"-----BEGIN EC PRIVATE KEY-----\nMHcC\n-----END EC PRIVATE KEY-----\n", "ecdsa", false, ""},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF\n-----END ENCRYPTED PRIVATE KEY-----\n", "", true, ""},
        {"-----BEGIN PRIVATE KEY-----\nMC4C\n-----END PRIVATE KEY-----\n", "", false, ""},
        {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMZLoOf2TKskrpGzLcYWympWAiveL44+jqhd+xvFjwHc\n", "", false,
         "is no private key"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nbm90IGEga2V5\n-----END OPENSSH PRIVATE KEY-----\n", "", false,
         "is no private key"},
    };
    for (const KeyFileCase& oCase : aCases) {
        SshKeyFile oKey = SshKeyFile::parse("/k", oCase.cText);
        EXPECT_EQ(oKey.type(), oCase.cType) << oCase.cText;
        EXPECT_EQ(oKey.encrypted(), oCase.bEncrypted) << oCase.cText;
        EXPECT_TRUE(oKey.problem().starts_with(oCase.cProblem)) << oKey.problem();
        EXPECT_EQ(oCase.cProblem[0] == '\0', oKey.problem().empty()) << oCase.cText;
    }
}

TEST(SshAgents, ReadTheKeyTypesOfAnIdentitiesAnswerAndRefuseAnythingElse) {
    const std::string cBlob = HostKey::fromBase64("AAAAC3NzaC1lZDI1NTE5AAAAIMZLoOf2TKskrpGzLcYWympWAiveL44+jqhd+xvFjwHc");
    auto wire = [](const std::string& cText) {
        std::string cLength(4, '\0');
        cLength[3] = static_cast<char>(cText.size());
        return cLength + cText;
    };
    std::vector<std::string> aTypes;
    ASSERT_TRUE(SshAgent::readIdentities(std::string("\x0c\0\0\0\x01", 5) + wire(cBlob) + wire("me@host"), aTypes));
    EXPECT_EQ(aTypes, std::vector<std::string>{"ssh-ed25519"});
    ASSERT_TRUE(SshAgent::readIdentities(std::string("\x0c\0\0\0\0", 5), aTypes));
    EXPECT_TRUE(aTypes.empty());
    // A failure reply, and an answer cut short.
    EXPECT_FALSE(SshAgent::readIdentities("\x05", aTypes));
    EXPECT_FALSE(SshAgent::readIdentities(std::string("\x0c\0\0\0\x02", 5) + wire(cBlob) + wire("c"), aTypes));
}

}  // namespace
}  // namespace ftpdeploy
