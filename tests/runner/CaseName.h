#pragma once

#include <string>

#include <gtest/gtest.h>

namespace rtq::test {

// Names a table's cases by their cName in the test names.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& oInfo) const {
        return oInfo.param.cName;
    }
};
inline constexpr CaseName caseName;

}  // namespace rtq::test
