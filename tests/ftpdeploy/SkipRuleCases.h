#pragma once

#include <vector>

namespace ftpdeploy {

// A skip folder, a folder's path, and whether the one names the other on
// this platform (SkipRuleCases-posix.cpp, SkipRuleCases-win32.cpp).
struct SkipRuleCase {
    const char* cSkip;
    const char* cFolder;
    bool bMatches;
};

std::vector<SkipRuleCase> skipRuleCases();

}  // namespace ftpdeploy
