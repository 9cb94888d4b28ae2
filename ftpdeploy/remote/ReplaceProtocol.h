#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/Console.h"
#include "names/TemporaryNames.h"
#include "remote/FtpConnection.h"

namespace ftpdeploy {

// One complete upload on its way to its final name.
struct Replacement {
    std::string _Temporary;
    std::string _Final;
    // Sent right after the rename that puts it in place, e.g. "*MDTM FINAL".
    std::vector<std::string> _Follow;
    // Where the old file was moved aside, while it is there.
    std::string _Aside;
};

// Puts a complete upload in place of its final name so that the final name
// always holds one whole file, the old or the new one. The upload is renamed
// onto the final name. Only on a connection shown to refuse renaming onto an
// existing name (the old file could be renamed aside, the rename onto it was
// refused) is the old file moved aside under a name of the run, the new one
// renamed in and the old one deleted; if the new one cannot be renamed in,
// the old one is renamed back. What is known of a connection is learnt once.
class ReplaceProtocol {
public:
    ReplaceProtocol(TemporaryNames& oNames, Console& oConsole);

    // The rename can go with the upload, in the same request.
    bool renamesOver(const FtpConnection& oConnection) const;
    // A rename onto a name known to exist went through.
    void learnOverwrites(const FtpConnection& oConnection);

    // The commands that rename an upload onto its final name.
    static std::vector<std::string> renameCommands(const Replacement& oJob);
    // The last two replies are RNFR's 350 and a refusal of RNTO.
    static bool renameRefused(const std::vector<FtpReply>& aReplies);

    // After the upload is complete: the rename that went with it was refused
    // (cRefusal: the server's reply) or, with cRefusal empty, none was sent.
    // Ok when the final name holds the new file; aReplies then holds the
    // replies to the rename and _Follow. Otherwise the message says what the
    // final name holds.
    Outcome replace(FtpConnection& oConnection, Replacement& oJob, const std::string& cRefusal,
                    std::vector<FtpReply>& aReplies);

private:
    enum class Overwrite { Unknown, Allowed, Refused };

    Overwrite known(const FtpConnection& oConnection) const;
    void learn(const FtpConnection& oConnection, Overwrite nOverwrite);
    Outcome putInPlace(FtpConnection& oConnection, const Replacement& oJob,
                       std::vector<FtpReply>& aReplies);
    void dropAside(FtpConnection& oConnection, Replacement& oJob);

    TemporaryNames& _Names;
    Console& _Console;
    mutable std::mutex _Lock;
    std::map<const FtpConnection*, Overwrite> _Known;
};

}  // namespace ftpdeploy
