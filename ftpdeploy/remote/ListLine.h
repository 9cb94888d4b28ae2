#pragma once

#include <cstdint>
#include <string>

#include "plan/SiteListing.h"
#include "remote/MlsdReply.h"

namespace ftpdeploy {

// One line of a LIST reply, in the Unix "ls -l" form (vsftpd, ProFTPD,
// Pure-FTPd) or the DOS form of IIS-style servers. Times are taken as UTC:
// a LIST line does not say its zone, so a time is comparable only with one
// the same server listed, at the coarser of the two precisions (a file's
// line turns from minutes to days once it is half a year old).
class ListLine {
public:
    enum class Kind {
        Undecided,  // not understood: nothing in it may be relied on
        Total,      // "total 12"
        File,
        Folder,
        Link,       // never a file, whatever it points to
        Other       // devices, pipes, sockets
    };

    // nNow (seconds since 1970) is the year of a "Mon DD HH:MM" time.
    static ListLine parse(const std::string& cLine, std::int64_t nNow);

    Kind _Kind = Kind::Undecided;
    std::string _Name;
    // A link's target, as the server gives it.
    std::string _Target;
    RemoteEntry _Entry;
    TimePrecision _Precision = TimePrecision::None;
};

}  // namespace ftpdeploy
