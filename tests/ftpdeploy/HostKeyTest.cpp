// Host keys as ssh-keygen names them.
#include <gtest/gtest.h>

#include <string>

#include "remote/HostKey.h"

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

}  // namespace
}  // namespace ftpdeploy
