// What the FEAT reply of each server offers.
#include <gtest/gtest.h>

#include <string>

#include "remote/FtpFeatures.h"
#include "remote/ReplyReader.h"

namespace ftpdeploy {
namespace {

// Turns the text of a FEAT reply into an FtpReply through ReplyReader, then checks what
// FtpFeatures draws from it. replyOf() expects the text to hold exactly one complete reply; if
// there is none, it records the failure and returns an empty reply, because back() on an empty
// list is undefined.
FtpReply replyOf(const std::string& cText) {
    ReplyReader oReader;
    oReader.feed(cText.data(), cText.size());
    EXPECT_EQ(oReader.replies().size(), 1u);
    return oReader.replies().empty() ? FtpReply() : oReader.replies().back();
}

TEST(FtpFeatures, ReadsWhatEachServerOffers) {
    FtpFeatures oPyftpdlib;
    oPyftpdlib.read(replyOf(
        "211-Features supported:\r\n EPRT\r\n EPSV\r\n MDTM\r\n MFMT\r\n"
        " MLST type*;perm*;size*;modify*;unique*;unix.mode;\r\n REST STREAM\r\n SIZE\r\n"
        " TVFS\r\n UTF8\r\n211 End FEAT.\r\n"));
    // This reply names MFMT and MLST; the next one has neither, and there both answers turn false.
    EXPECT_TRUE(oPyftpdlib.setsTimes());
    EXPECT_TRUE(oPyftpdlib.listsMachineReadable());
    EXPECT_TRUE(oPyftpdlib.has("SIZE"));

    FtpFeatures oVsftpd;
    oVsftpd.read(replyOf("211-Features:\r\n AUTH TLS\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n"
                         " PBSZ\r\n PROT\r\n REST STREAM\r\n SIZE\r\n TVFS\r\n211 End\r\n"));
    EXPECT_FALSE(oVsftpd.setsTimes());
    EXPECT_FALSE(oVsftpd.listsMachineReadable());
    EXPECT_TRUE(oVsftpd.has("MDTM"));
    EXPECT_TRUE(oVsftpd.has("AUTH"));

    FtpFeatures oNone;
    // A server that refuses FEAT offers nothing.
    oNone.read(replyOf("500 FEAT not understood\r\n"));
    EXPECT_FALSE(oNone.has("SIZE"));
    EXPECT_FALSE(oNone.setsTimes());
}

}  // namespace
}  // namespace ftpdeploy
