#pragma once

#include <string>
#include <vector>

namespace ftpdeploy {

// The program behind both platform entries.
class Program {
public:
    // aArguments: the arguments after the program name, already split.
    static int run(const std::vector<std::string>& aArguments);
};

}  // namespace ftpdeploy
