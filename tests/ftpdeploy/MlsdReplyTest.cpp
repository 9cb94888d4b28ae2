// MLSD listings and MLST replies: files and folders with their facts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "remote/MlsdReply.h"
#include "remote/ReplyReader.h"

namespace ftpdeploy {
namespace {

// Reads the facts a server gives about its files in two forms: a whole listing, looked up by name
// afterwards, and a single reply about one file, which first goes through ReplyReader. The two
// differ in what they ask for: a listing keeps a file whose size and time are missing, while a
// reply gives a file only if type, size and time are all there and readable.
TEST(MlsdReply, KeepsFilesAndFoldersWithSizeAndTime) {
    MlsdReply oListing;
    oListing.parse(
        "type=cdir;modify=20200101000000; .\r\n"
        "type=pdir;modify=20200101000000; ..\r\n"
        "modify=20200102030405;perm=radfwMT;size=3;type=file;unique=fe00g; hi.txt\r\n"
        "Type=File;Size=12;Modify=20200102030405.250; name with  blanks ä.txt\r\n"
        "type=dir;modify=20200102030405;perm=flcdmpe; css\r\n"
        "type=OS.unix=symlink;size=4; link\r\n"
        "type=file; no-facts\n");
    const auto& aEntries = oListing.entries();
    // Four of the seven lines stay: the folder itself (cdir), its parent (pdir) and the symlink
    // are left out.
    EXPECT_EQ(aEntries.size(), 4u);
    const RemoteEntry* oHi = oListing.find("hi.txt");
    ASSERT_NE(oHi, nullptr);
    EXPECT_FALSE(oHi->_Folder);
    EXPECT_EQ(oHi->_Size, 3u);
    // The time is read as UTC: 2020-01-02 03:04:05 is 1577934245.
    EXPECT_EQ(oHi->_Time, 1577934245);
    // The name begins after the one blank that ends the facts, and its own two blanks in a row
    // stay. Fact names count in any case, and the fraction .250 is dropped from the time.
    const RemoteEntry* oBlanks = oListing.find("name with  blanks ä.txt");
    ASSERT_NE(oBlanks, nullptr);
    EXPECT_EQ(oBlanks->_Size, 12u);
    EXPECT_EQ(oBlanks->_Time, 1577934245);
    const RemoteEntry* oCss = oListing.find("css");
    ASSERT_NE(oCss, nullptr);
    EXPECT_TRUE(oCss->_Folder);
    // This line ends in a bare line feed and is read all the same; its missing facts stay unset
    // instead of becoming 0.
    const RemoteEntry* oBare = oListing.find("no-facts");
    ASSERT_NE(oBare, nullptr);
    EXPECT_FALSE(oBare->_Size.has_value());
    EXPECT_FALSE(oBare->_Time.has_value());
    EXPECT_EQ(oListing.find("link"), nullptr);
    EXPECT_EQ(oListing.find("."), nullptr);
}

TEST(MlsdReply, AnMlstReplyGivesTheFileAsItsListingLineWould) {
    struct Case {
        const char* _Name;
        std::string _Reply;
        // Without a value here no file is expected at all, so _Time is compared only where a size
        // is given.
        std::optional<std::uint64_t> _Size;
        std::optional<std::int64_t> _Time;
    };
    const std::vector<Case> aCases = {
        {"pyftpdlib", "250-Listing \"/site/a.txt\":\r\n type=file;size=3;modify=20200102030405;"
                      "perm=radfwMT; a.txt\r\n250 End MLST.\r\n", 3, 1577934245},
        {"fractional seconds, facts in any case",
         "250-Begin\r\n Type=File;Size=12;Modify=20200102030405.250; /a.txt\r\n250 End.\r\n", 12,
         1577934245},
        {"a path with blanks and ';'",
         "250-Start of list for /a dir/x;y z.txt\r\n modify=20200102030405;perm=adfrw;size=5;"
         "type=file;UNIX.mode=0644; /a dir/x;y z.txt\r\n250 End of list\r\n", 5, 1577934245},
        {"extra lines around the facts",
         "250-Start of list\r\n250-for /a.txt\r\nnot a fact line\r\n type=file;size=7;"
         "modify=20200102030405; /a.txt\r\n250-more\r\n250 End\r\n", 7, 1577934245},
        {"no size", "250-x\r\n type=file;modify=20200102030405; /a.txt\r\n250 End\r\n",
         std::nullopt, std::nullopt},
        {"no time", "250-x\r\n type=file;size=3; /a.txt\r\n250 End\r\n", std::nullopt,
         std::nullopt},
        {"a time that is none", "250-x\r\n type=file;size=3;modify=2020; /a.txt\r\n250 End\r\n",
         std::nullopt, std::nullopt},
        {"no type", "250-x\r\n size=3;modify=20200102030405; /a.txt\r\n250 End\r\n", std::nullopt,
         std::nullopt},
        {"a folder", "250-x\r\n type=dir;sizd=4096;modify=20200102030405; /a\r\n250 End.\r\n",
         std::nullopt, std::nullopt},
        {"a fact line without its blank",
         "250-x\r\ntype=file;size=3;modify=20200102030405; /a.txt\r\n250 End\r\n", std::nullopt,
         std::nullopt},
        {"no fact line", "250 /a.txt\r\n", std::nullopt, std::nullopt},
        {"a refusal", "550 '/a.txt' cannot be listed\r\n", std::nullopt, std::nullopt},
        {"a refusal of many lines",
         "550-x\r\n type=file;size=3;modify=20200102030405; /a.txt\r\n550 End\r\n", std::nullopt,
         std::nullopt},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase._Name);
        ReplyReader oReader;
        oReader.feed(oCase._Reply.data(), oCase._Reply.size());
        // Lines up to the one with the code and a blank make one reply, even with free text
        // between them; a wrong count must stop the case before back() is called.
        ASSERT_EQ(oReader.replies().size(), 1u);
        std::optional<RemoteEntry> oFile = MlsdReply::file(oReader.replies().back());
        // Stops the case if only one side has a file. A reply with code 550 gives none, even when
        // a complete fact line stands in it.
        ASSERT_EQ(oFile.has_value(), oCase._Size.has_value());
        if (oFile) {
            EXPECT_FALSE(oFile->_Folder);
            EXPECT_EQ(oFile->_Size, oCase._Size);
            EXPECT_EQ(oFile->_Time, oCase._Time);
        }
    }
}

}  // namespace
}  // namespace ftpdeploy
