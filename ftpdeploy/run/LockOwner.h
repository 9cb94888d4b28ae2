#pragma once

#include <cstdint>
#include <string>

namespace ftpdeploy {

// Who holds the lock on a destination, as the small file in the lock folder
// says it: host name, process id, run id and the UTC time it was taken.
struct LockOwner {
    std::string _Host;
    long _ProcessId = 0;
    std::string _RunId;
    std::int64_t _Time = 0;

    std::string text() const;
    // False for text that is no owner file.
    bool parse(const std::string& cText);
    // "run RUNID of HOST (process PID) since YYYY-MM-DD HH:MM:SS UTC"
    std::string describe() const;
};

}  // namespace ftpdeploy
