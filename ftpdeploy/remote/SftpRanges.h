#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "remote/Outcome.h"
#include "remote/RemoteSite.h"
#include "remote/SftpConnection.h"

namespace ftpdeploy {

// One large file written into its temporary over several SSH sessions at
// once, each range at its own offset (SftpRangeSession). The sessions are
// taken from the run's connection budget; a range whose session breaks goes
// on from what the server confirmed, on a new session, up to its tries; a
// session that cannot start leaves its range to the others.
class SftpRanges {
public:
    // Ranges are never shorter than a quarter of the size from which a file
    // goes in ranges.
    static constexpr int nMinimumParts = 4;
    static constexpr std::uint64_t nDefaultFrom = 64ULL * 1024 * 1024;
    // The tuning variable that sets the size from which a file goes in ranges.
    static constexpr const char* cFromVariable = "FTPDEPLOY_SFTP_RANGES_FROM";

    // That size from the variable's value: a number of bytes, 0 for never;
    // the default where it is not set or not a number.
    static std::uint64_t from(const std::optional<std::string>& cValue);

    // The sessions a file of nSize bytes may use, claimed from the budget
    // beside nBeside other transfers; 0, and nothing claimed, when it goes
    // over one connection.
    static int claim(const SftpSettings& oSettings, std::uint64_t nSize, std::size_t nBeside);
    static void release(const SftpSettings& oSettings, int nSessions);

    // The whole local file of oUpload into cPath, which exists, over
    // nSessions sessions. Ok when the server confirmed every byte; Broken
    // with what went wrong otherwise; interrupted after a stop signal.
    static Outcome write(const SftpSettings& oSettings, int nSessions, const std::string& cPath,
                         const SiteUpload& oUpload);
};

}  // namespace ftpdeploy
