#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "remote/FtpConnection.h"
#include "remote/Outcome.h"
#include "remote/RemoteSite.h"

namespace ftpdeploy {

// One large file written into its temporary over several further FTP logins
// at once, each range sent with "REST offset" right before its STOR, on a
// server that writes from there without truncating. The logins are made as
// the run's first connection was (TLS as it agreed, the same certificate
// checks and password) and taken from the run's connection budget. A range
// whose connection breaks is sent again whole, on a new connection, up to
// its tries; a login that cannot start leaves its range to the others.
class FtpRanges {
public:
    // Ranges are never shorter than a quarter of the size from which a file
    // goes in ranges.
    static constexpr int nMinimumParts = 4;
    // The tuning variable that sets that size, as SFTP's (SftpRanges) does.
    static constexpr const char* cFromVariable = "FTPDEPLOY_FTP_RANGES_FROM";
    // What the probe writes: a file, then a piece past its end, then one
    // into its middle; what a server that takes REST before STOR then holds.
    // A server that truncates at the offset (Pure-FTPd) holds less, one that
    // refuses an offset past the end (pyftpdlib) refuses the second.
    static constexpr const char* cProbeFirst = "abc";
    static constexpr std::uint64_t nProbePastAt = 5;
    static constexpr const char* cProbePast = "xy";
    static constexpr std::uint64_t nProbeIntoAt = 1;
    static constexpr const char* cProbeInto = "z";
    static constexpr std::string_view cProbeHeld{"azc\0\0xy", 7};
    // What the run's own connection writes first, with a plain STOR that
    // makes or empties the temporary: no range starts at 0, since a STOR
    // after "REST 0" truncates (vsftpd) what the other ranges wrote.
    static constexpr std::uint64_t nHead = 64 * 1024;

    // That size from the variable's value: a number of bytes; 0, never,
    // where it is 0, not set or not a number. Off by default: vsftpd writes
    // one upload of a file at a time (its lock_upload_files), ProFTPD
    // refuses STOR after REST unless AllowStoreRestart is on, and Pure-FTPd
    // truncates at REST's offset, so no server in its own configuration
    // gains from ranges.
    static std::uint64_t from(const std::optional<std::string>& cValue);

    // The further connections a file of nSize bytes may use, claimed from
    // the budget beside nBeside other transfers; 0, and nothing claimed, when
    // it goes over one connection.
    static int claim(const ConnectionSettings& oSettings, std::uint64_t nSize, std::size_t nBeside);
    static void release(const ConnectionSettings& oSettings, int nConnections);

    // Whether the server behind oConnection writes from REST's offset
    // without truncating, learnt once for the run with a few bytes into
    // cTemporary (which the ranges then fill anew): false when it refuses
    // REST, truncates or writes elsewhere; none when the probe itself broke.
    static std::optional<bool> writesAtOffset(FtpConnection& oConnection,
                                              const std::string& cTemporary);

    // The local file of oUpload from nHead on (or from its end, where it is
    // shorter) into cPath, which holds what comes before, over nConnections
    // further connections. Ok when every range's STOR was
    // confirmed; Broken with what went wrong otherwise; interrupted after
    // a stop signal.
    static Outcome write(const ConnectionSettings& oSettings, int nConnections,
                         const std::string& cPath, const SiteUpload& oUpload);
};

}  // namespace ftpdeploy
