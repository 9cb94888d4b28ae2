// MLSD listings: files and folders with their facts.
#include <gtest/gtest.h>

#include "remote/MlsdReply.h"

namespace ftpdeploy {
namespace {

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
    EXPECT_EQ(aEntries.size(), 4u);
    const RemoteEntry* oHi = oListing.find("hi.txt");
    ASSERT_NE(oHi, nullptr);
    EXPECT_FALSE(oHi->_Folder);
    EXPECT_EQ(oHi->_Size, 3u);
    EXPECT_EQ(oHi->_Time, 1577934245);
    const RemoteEntry* oBlanks = oListing.find("name with  blanks ä.txt");
    ASSERT_NE(oBlanks, nullptr);
    EXPECT_EQ(oBlanks->_Size, 12u);
    EXPECT_EQ(oBlanks->_Time, 1577934245);
    const RemoteEntry* oCss = oListing.find("css");
    ASSERT_NE(oCss, nullptr);
    EXPECT_TRUE(oCss->_Folder);
    const RemoteEntry* oBare = oListing.find("no-facts");
    ASSERT_NE(oBare, nullptr);
    EXPECT_FALSE(oBare->_Size.has_value());
    EXPECT_FALSE(oBare->_Time.has_value());
    EXPECT_EQ(oListing.find("link"), nullptr);
    EXPECT_EQ(oListing.find("."), nullptr);
}

}  // namespace
}  // namespace ftpdeploy
