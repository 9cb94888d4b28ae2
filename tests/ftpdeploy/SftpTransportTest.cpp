#include <gtest/gtest.h>

#include <string>

#include "Scratch.h"
#include "platform/LocalPath.h"
#include "remote/SftpTransport.h"

namespace ftpdeploy {
namespace {

// What stands in the way of an SFTP run is found before any connection, in
// this order: no known_hosts file to check the host key with, one libssh2
// cannot be given, a key file asked for that is not there.
TEST(SftpTransport, WhatMustHoldBeforeTheFirstLoginIsFoundInOrder) {
    if (!SftpTransport::available()) {
        GTEST_SKIP() << "this libcurl speaks no SFTP";
    }
    Scratch oScratch;
    oScratch.write("id_ed25519", "a key");
    const std::string cKey = LocalPath::text(oScratch.path() / "id_ed25519");
    const std::string cMissing = LocalPath::text(oScratch.path() / "no_such_key");
    struct Case {
        std::string cKnownHosts;
        std::string cIdentity;
        std::string cKnownHostsError;
        std::string cExpected;
    };
    const Case aCases[] = {
        {"", cMissing, "", "no home folder to find .ssh/known_hosts in: give -knownhosts=FILE"},
        {"/k/known_hosts", cMissing, "the known hosts file /k cannot be named",
         "the known hosts file /k cannot be named"},
        {"/k/known_hosts", cMissing, "", "-identity names " + cMissing + ", which does not exist"},
        {"/k/known_hosts", cKey, "", ""},
        {"/k/known_hosts", "", "", ""},
    };
    for (const Case& oCase : aCases) {
        SftpSettings oSettings;
        oSettings._KnownHosts = oCase.cKnownHosts;
        SftpTransport oTransport(oSettings, oCase.cIdentity, oCase.cKnownHostsError);
        EXPECT_EQ(oTransport.unusable(), oCase.cExpected);
    }
}

}  // namespace
}  // namespace ftpdeploy
