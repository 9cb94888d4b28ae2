#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the test child needs of its platform.
namespace testchild {

// Standard output and error take bytes as they are.
void useBinaryOutput();

// The arguments after the program name, split by the current Windows rules
// on every platform (on Windows from the raw command line).
std::vector<std::string> arguments(int argc, char** argv);

// The command line as the system handed it over; empty where the platform
// keeps none (POSIX).
std::string rawCommandLine();

// Closes standard output and error for good: once every other holder has
// closed them too, the runner's pipe breaks.
void closeOutput();

// How many descriptors or handles this process has open.
std::size_t openHandleCount();

// Starts cSelf with aArguments, inheriting this process's standard
// handles, and does not wait for it.
bool startGrandchild(const std::string& cSelf, const std::vector<std::string>& aArguments);

// The open descriptors, each as "<number>:<p for a pipe, o otherwise>",
// separated by blanks.
std::string describeDescriptors();

}  // namespace testchild
