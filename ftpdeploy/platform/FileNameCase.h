#pragma once

#include <string>

namespace ftpdeploy {

// Whether two local names (or paths, names joined by "/") name the same
// entry as the local file system compares them: on Windows without regard
// to the case of any letter, elsewhere only ASCII letters without regard to
// case. Both are UTF-8.
class FileNameCase {
public:
    static bool same(const std::string& cLeft, const std::string& cRight);
};

}  // namespace ftpdeploy
