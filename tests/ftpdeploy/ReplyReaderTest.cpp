// Server replies assembled from the pieces libcurl hands over, and the password
// masked in their texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "remote/ReplyReader.h"

namespace ftpdeploy {
namespace {

// Feeds raw server bytes to a ReplyReader and checks the replies that come out, first cut at
// arbitrary places, then with a secret to hide. A reply has two views: line() and _Lines hold the
// bytes the server sent, while text() gives the same line with the secret replaced. The codes are
// read from the unmasked bytes, so masking must never reach _Code.
TEST(ReplyReader, AssemblesMultiLineRepliesFromAnyChunks) {
    const std::string cText =
        "220 ready\r\n211-Features:\r\n MDTM\r\n211-not the end\r\n123 nor this\r\n211 End\r\n"
        "213 20200102030405\r\n";
    // The text goes in whole, byte by byte, and in sevens. With 7 the second piece ends between
    // 211 and its dash, so neither a code nor a line end may be expected within one piece.
    for (std::size_t nChunk : {cText.size(), std::size_t{1}, std::size_t{7}}) {
        ReplyReader oReader;
        for (std::size_t nAt = 0; nAt < cText.size(); nAt += nChunk) {
            oReader.feed(cText.data() + nAt, std::min(nChunk, cText.size() - nAt));
        }
        ASSERT_EQ(oReader.replies().size(), 3u) << nChunk;
        EXPECT_EQ(oReader.replies()[0]._Code, 220);
        EXPECT_EQ(oReader.replies()[1]._Code, 211);
        // The five lines run from "211-Features:" to "211 End". Only the opening code followed by
        // a blank ends the reply, so "211-not the end" and "123 nor this" are lines within it.
        EXPECT_EQ(oReader.replies()[1]._Lines.size(), 5u);
        EXPECT_EQ(oReader.replies()[1].text(), "211 End");
        EXPECT_EQ(oReader.replies()[2].text(), "213 20200102030405");
        std::vector<FtpReply> aLast = oReader.last(2);
        ASSERT_EQ(aLast.size(), 2u);
        EXPECT_EQ(aLast[0]._Code, 211);
        // Asking for more replies than there are gives the three that exist.
        EXPECT_EQ(oReader.last(9).size(), 3u);
    }
}

std::vector<FtpReply> repliesOf(const std::string& cSecret, const std::string& cText) {
    ReplyReader oReader;
    // The secret is set before any byte arrives, so that no reply is built without it.
    oReader.hide(std::make_shared<const std::string>(cSecret));
    oReader.feed(cText.data(), cText.size());
    return oReader.replies();
}

TEST(Masking, HidesThePasswordInServerTextsWhateverItsLength) {
    struct MaskCase {
        std::string cSecret;
        std::string cLine;
        std::string cShown;
    };
    // Each occurrence becomes three stars, so "xx" shows six, and a match inside a word such as
    // index.html counts too. An empty secret masks nothing.
    const std::vector<MaskCase> aCases{
        {"abc", "530 Login incorrect for abc", "530 Login incorrect for ***"},
        {"x", "530 x and xx", "530 *** and ******"},
        {"index", "550 index.html: Permission denied", "550 ***.html: Permission denied"},
        {"deployer", "530 User deployer cannot log in", "530 User *** cannot log in"},
        {"Pw 7!x%q#", "530 bad password Pw 7!x%q#.", "530 bad password ***."},
        {"", "550 nothing to hide", "550 nothing to hide"},
    };
    for (const MaskCase& oCase : aCases) {
        std::vector<FtpReply> aReplies = repliesOf(oCase.cSecret, oCase.cLine + "\r\n");
        ASSERT_EQ(aReplies.size(), 1u) << oCase.cLine;
        EXPECT_EQ(aReplies[0].text(), oCase.cShown);
        EXPECT_EQ(ReplyReader::mask(oCase.cLine, oCase.cSecret), oCase.cShown);
        // The protocol still reads what the server sent.
        EXPECT_EQ(aReplies[0].line(), oCase.cLine);
    }
}

TEST(Masking, LeavesCodesAndReadValuesIntact) {
    // A password of digits must not break codes, times or features.
    std::vector<FtpReply> aReplies = repliesOf("2",
                                               "226 Transfer complete\r\n213 20200102030405\r\n"
                                               "211-Features:\r\n MDTM 2\r\n211 End\r\n");
    ASSERT_EQ(aReplies.size(), 3u);
    EXPECT_EQ(aReplies[0]._Code, 226);
    // Both twos of 226 are replaced on their own, which leaves "******6", while _Code above is
    // still 226.
    EXPECT_EQ(aReplies[0].text(), "******6 Transfer complete");
    EXPECT_EQ(aReplies[1].line(), "213 20200102030405");
    EXPECT_EQ(aReplies[2]._Lines[1], " MDTM 2");
    // A reply made by hand has nothing to mask.
    FtpReply oOwn;
    oOwn._Lines = {"550 x"};
    EXPECT_EQ(oOwn.text(), "550 x");
}

}  // namespace
}  // namespace ftpdeploy
