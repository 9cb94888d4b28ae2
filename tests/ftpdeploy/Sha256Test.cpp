// SHA-256 of a text whole and of the same text handed over in parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Sha256.h"

namespace ftpdeploy {
namespace {

// Checks digests against known values in hex, then checks that a text fed in through a callback
// gives the same digest as the whole text at once.
std::string hex(const std::string& cDigest) {
    static const char* const cDigits = "0123456789abcdef";
    std::string cHex;
    for (char cByte : cDigest) {
        // A plain char may be signed; a byte from 0x80 up would then give a negative index into
        // the digits.
        auto nByte = static_cast<unsigned char>(cByte);
        cHex += cDigits[nByte >> 4];
        cHex += cDigits[nByte & 15];
    }
    return cHex;
}

// The digest calls this function and passes in the receiver, which takes the parts one by one in
// their order.
std::string ofParts(const std::vector<std::string>& aParts) {
    return Sha256::digest([&](const std::function<void(const std::string&)>& fnPart) {
        for (const std::string& cPart : aParts) {
            fnPart(cPart);
        }
    });
}

TEST(Sha256, GivesTheKnownDigests) {
    EXPECT_EQ(hex(Sha256::digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(Sha256::digest("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Where the text is cut must not matter, nor must empty parts between. The long text is cut into
// 3, 70000 and 29997 bytes.
TEST(Sha256, PartsGiveTheDigestOfTheirWhole) {
    const std::string cLong(100000, 'x');
    const struct {
        std::vector<std::string> _Parts;
        std::string _Whole;
    } aCases[] = {
        {{}, ""},
        {{"", ""}, ""},
        {{"a", "bc"}, "abc"},
        {{"ab", "", "c"}, "abc"},
        {{cLong.substr(0, 3), cLong.substr(3, 70000), cLong.substr(70003)}, cLong},
    };
    for (const auto& oCase : aCases) {
        EXPECT_EQ(ofParts(oCase._Parts), Sha256::digest(oCase._Whole)) << oCase._Whole.size();
    }
    // The order of the parts counts.
    EXPECT_NE(ofParts({"bc", "a"}), Sha256::digest("abc"));
}

}  // namespace
}  // namespace ftpdeploy
