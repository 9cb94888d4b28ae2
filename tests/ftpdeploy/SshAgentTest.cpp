// The key types of an SSH agent's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/HostKey.h"
#include "remote/SshAgent.h"

namespace ftpdeploy {
namespace {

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
