#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace ftpdeploy {

// Reads the arguments that follow the program name. Messages name an option
// but never repeat a value: a mistyped option may carry the password.
class OptionParser {
public:
    // False with cError set for an unknown, repeated or malformed option,
    // a missing required one or an argument that is no option.
    static bool parse(const std::vector<std::string>& aArguments, Options& oOptions,
                      std::string& cError);

    // One line with every option, for the usage message.
    static std::string synopsis();

    // What --help shows: the usage, every option and the exit statuses.
    static std::string help();
};

}  // namespace ftpdeploy
