#pragma once

#include <optional>
#include <string>

namespace ftpdeploy {

// This machine and this process, as a lock on the server names its owner.
class ThisProcess {
public:
    static std::string name();
    static long processId();
    // False only when no process of that id runs on this machine.
    static bool isRunning(long nProcessId);
    // The user's home folder (HOME, USERPROFILE on Windows), "" when unset.
    static std::string homeFolder();
    // An environment variable as text (UTF-8 on Windows); none when unset.
    static std::optional<std::string> variable(const char* cName);
};

}  // namespace ftpdeploy
