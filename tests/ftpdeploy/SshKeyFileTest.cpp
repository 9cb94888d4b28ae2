// Key files: their type and encryption, told from the file alone.
#include <gtest/gtest.h>

#include <string>

#include "remote/SshKeyFile.h"

namespace ftpdeploy {
namespace {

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

}  // namespace
}  // namespace ftpdeploy
