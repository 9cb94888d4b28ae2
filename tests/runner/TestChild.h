#pragma once

#include <string>
#include <vector>

// What the test child needs of its platform.
namespace testchild {

// Standard output and error take bytes as they are.
void useBinaryOutput();

// Starts cSelf with aArguments, inheriting this process's standard
// handles, and does not wait for it.
bool startGrandchild(const std::string& cSelf, const std::vector<std::string>& aArguments);

// The open descriptors, each as "<number>:<p for a pipe, o otherwise>",
// separated by blanks.
std::string describeDescriptors();

}  // namespace testchild
