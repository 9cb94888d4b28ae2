// What the tool reads from and writes to the server: replies, features,
// listings, paths and URLs.
#include <gtest/gtest.h>

#include "base/RemotePath.h"
#include "remote/FtpFeatures.h"
#include "remote/MlsdReply.h"
#include "remote/ReplyReader.h"

namespace ftpdeploy {
namespace {

// Expects exactly one complete reply in the text. That check doesn't stop the function, so an
// empty reply is returned when there was none, instead of reading the back of an empty list.
FtpReply replyOf(const std::string& cText) {
    ReplyReader oReader;
    oReader.feed(cText.data(), cText.size());
    EXPECT_EQ(oReader.replies().size(), 1u);
    return oReader.replies().empty() ? FtpReply() : oReader.replies().back();
}

// A line that starts with the code and a dash opens a reply, and only the same code followed by a
// blank closes it. The lines "211-not the end" and "123 nor this" lie inside and must not end it.
TEST(ReplyReader, AssemblesMultiLineRepliesFromAnyChunks) {
    const std::string cText =
        "220 ready\r\n211-Features:\r\n MDTM\r\n211-not the end\r\n123 nor this\r\n211 End\r\n"
        "213 20200102030405\r\n";
    // The whole text at once, byte by byte, and in sevens, which cut through lines: the result
    // must not depend on how the network split the data.
    for (std::size_t nChunk : {cText.size(), std::size_t{1}, std::size_t{7}}) {
        ReplyReader oReader;
        for (std::size_t nAt = 0; nAt < cText.size(); nAt += nChunk) {
            oReader.feed(cText.data() + nAt, std::min(nChunk, cText.size() - nAt));
        }
        ASSERT_EQ(oReader.replies().size(), 3u) << nChunk;
        EXPECT_EQ(oReader.replies()[0]._Code, 220);
        EXPECT_EQ(oReader.replies()[1]._Code, 211);
        // Five lines: the opening one, " MDTM", the two decoys and "211 End"; text() below gives
        // the last of them.
        EXPECT_EQ(oReader.replies()[1]._Lines.size(), 5u);
        EXPECT_EQ(oReader.replies()[1].text(), "211 End");
        EXPECT_EQ(oReader.replies()[2].text(), "213 20200102030405");
        std::vector<FtpReply> aLast = oReader.last(2);
        ASSERT_EQ(aLast.size(), 2u);
        // The last two replies come oldest first, so 211 stands before 213.
        EXPECT_EQ(aLast[0]._Code, 211);
        // Asking for more than there are gives all three and doesn't run past the start.
        EXPECT_EQ(oReader.last(9).size(), 3u);
    }
}

TEST(FtpFeatures, ReadsWhatEachServerOffers) {
    FtpFeatures oPyftpdlib;
    oPyftpdlib.read(replyOf(
        "211-Features supported:\r\n EPRT\r\n EPSV\r\n MDTM\r\n MFMT\r\n"
        " MLST type*;perm*;size*;modify*;unique*;unix.mode;\r\n REST STREAM\r\n SIZE\r\n"
        " TVFS\r\n UTF8\r\n211 End FEAT.\r\n"));
    // This server names MFMT and MLST; the next one names neither, and its MDTM, which reads
    // times, must not pass for setting them.
    EXPECT_TRUE(oPyftpdlib.setsTimes());
    EXPECT_TRUE(oPyftpdlib.listsMachineReadable());
    EXPECT_TRUE(oPyftpdlib.has("SIZE"));

    FtpFeatures oVsftpd;
    oVsftpd.read(replyOf("211-Features:\r\n AUTH TLS\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n"
                         " PBSZ\r\n PROT\r\n REST STREAM\r\n SIZE\r\n TVFS\r\n211 End\r\n"));
    EXPECT_FALSE(oVsftpd.setsTimes());
    EXPECT_FALSE(oVsftpd.listsMachineReadable());
    EXPECT_TRUE(oVsftpd.has("MDTM"));
    // The line is "AUTH TLS": a feature is found by its first word.
    EXPECT_TRUE(oVsftpd.has("AUTH"));

    FtpFeatures oNone;
    // A refused FEAT leaves the set empty, even though its text contains words.
    oNone.read(replyOf("500 FEAT not understood\r\n"));
    EXPECT_FALSE(oNone.has("SIZE"));
    EXPECT_FALSE(oNone.setsTimes());
}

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
    // Seven lines, four entries: the folder itself, its parent and the symbolic link are left out.
    EXPECT_EQ(aEntries.size(), 4u);
    const RemoteEntry* oHi = oListing.find("hi.txt");
    ASSERT_NE(oHi, nullptr);
    EXPECT_FALSE(oHi->_Folder);
    EXPECT_EQ(oHi->_Size, 3u);
    // 20200102030405 read as UTC: 1577836800 for the start of 2020, plus 86400 for one day, plus
    // 11045 for 03:04:05.
    EXPECT_EQ(oHi->_Time, 1577934245);
    const RemoteEntry* oBlanks = oListing.find("name with  blanks ä.txt");
    ASSERT_NE(oBlanks, nullptr);
    // Fact names and types count in either case, as "Type=File" shows, and the double blank in the
    // name survives.
    EXPECT_EQ(oBlanks->_Size, 12u);
    // The fraction .250 is cut off, so the time equals that of hi.txt.
    EXPECT_EQ(oBlanks->_Time, 1577934245);
    const RemoteEntry* oCss = oListing.find("css");
    ASSERT_NE(oCss, nullptr);
    EXPECT_TRUE(oCss->_Folder);
    const RemoteEntry* oBare = oListing.find("no-facts");
    ASSERT_NE(oBare, nullptr);
    // A missing fact stays unknown; a size of 0 would claim an empty file.
    EXPECT_FALSE(oBare->_Size.has_value());
    EXPECT_FALSE(oBare->_Time.has_value());
    EXPECT_EQ(oListing.find("link"), nullptr);
    EXPECT_EQ(oListing.find("."), nullptr);
}

TEST(RemotePath, ResolvesTheDestination) {
    // A relative destination is appended to the entry folder and one with a leading slash replaces
    // it; doubled and trailing slashes go, except for the root itself.
    const std::vector<std::tuple<std::string, std::string, std::string>> aCases{
        {"/home/u", "site", "/home/u/site"},
        {"/home/u", "", "/home/u"},
        {"/home/u/", "a//b/", "/home/u/a/b"},
        {"/", "", "/"},
        {"/home/u", "/www/shop/", "/www/shop"},
        {"/home/u", "/", "/"}};
    for (const auto& [cEntry, cDest, cResult] : aCases) {
        EXPECT_EQ(RemotePath::resolve(cEntry, cDest), cResult) << cEntry << " + " << cDest;
    }
    EXPECT_EQ(RemotePath::join("/", "a b/c"), "/a b/c");
    EXPECT_EQ(RemotePath::join("/www", ""), "/www");
    EXPECT_EQ(RemotePath::parent("/x"), "/");
    EXPECT_EQ(RemotePath::leaf("/www/x y"), "x y");
}

TEST(RemotePath, UrlsCarryEscapedAbsolutePathsAndNoCredentials) {
    HostAddress oHost;
    ASSERT_TRUE(oHost.parse("127.0.0.1:2121"));
    // In an FTP URL the path is relative to the login folder, so the leading slash is sent as %2F
    // to make it absolute. The last argument asks for a folder, which ends in a slash.
    EXPECT_EQ(RemotePath::url(oHost, "/", true), "ftp://127.0.0.1:2121/%2F/");
    // A bare # or ? would cut the path off as a fragment or a query, and the umlaut goes out as
    // its two UTF-8 bytes.
    EXPECT_EQ(RemotePath::url(oHost, "/www/dir ä b/f#1?.txt", false),
              "ftp://127.0.0.1:2121/%2Fwww/dir%20%C3%A4%20b/f%231%3F.txt");
    EXPECT_EQ(RemotePath::url(oHost, "/www/css", true), "ftp://127.0.0.1:2121/%2Fwww/css/");
    HostAddress oV6;
    ASSERT_TRUE(oV6.parse("[::1]:21"));
    // The brackets must stay, or the colons of the address would run into the port.
    EXPECT_EQ(RemotePath::url(oV6, "/a", false), "ftp://[::1]:21/%2Fa");
}

}  // namespace
}  // namespace ftpdeploy
