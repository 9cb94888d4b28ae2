#pragma once

// The times of the LIST tests: in FtpTime form, read at one moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/FtpTime.h"

namespace ftpdeploy {

inline std::int64_t at(const std::string& cTime) {
    std::int64_t nSeconds = 0;
    EXPECT_TRUE(FtpTime::parse(cTime, nSeconds)) << cTime;
    return nSeconds;
}

// Tuesday evening before Christmas: "Dec" is this year, "Jan" too.
inline const std::string cNow = "20261223210000";

}  // namespace ftpdeploy
