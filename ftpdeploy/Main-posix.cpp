#include <csignal>
#include <string>
#include <vector>

#include "Tool.h"

// The runner hands the arguments over already split.
int main(int argc, char** argv) {
    // A reader that went away must not kill the run halfway through a file.
    std::signal(SIGPIPE, SIG_IGN);
    return ftpdeploy::Tool::run(std::vector<std::string>(argv + 1, argv + argc));
}
