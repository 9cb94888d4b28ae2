// The times SFTP's commands carry.
#include <gtest/gtest.h>

#include "remote/SftpChannel.h"

namespace ftpdeploy {
namespace {

TEST(SftpCommands, GiveTimesInLibcurlsForm) {
    EXPECT_EQ(SftpChannel::commandTime(0), "19700101 00:00:00 GMT");
    EXPECT_EQ(SftpChannel::commandTime(1577934245), "20200102 03:04:05 GMT");
}

}  // namespace
}  // namespace ftpdeploy
