// Sizes as people read them.
#include <gtest/gtest.h>

#include "base/ByteSize.h"

namespace ftpdeploy {
namespace {

// The unit is chosen with rounding in mind: 1048575 bytes are just under 1024 KiB and would print
// as "1024.0 KiB", so "1.0 MiB" is expected.
TEST(ByteSize, ForPeople) {
    const std::vector<std::pair<std::uint64_t, std::string>> aCases{
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {4300, "4.2 KiB"},
        {1048575, "1.0 MiB"},
        {3000000, "2.9 MiB"},
        {5ull * 1024 * 1024 * 1024, "5.0 GiB"}};
    for (const auto& [nBytes, cText] : aCases) {
        EXPECT_EQ(ByteSize::format(nBytes), cText) << nBytes;
    }
}

}  // namespace
}  // namespace ftpdeploy
