#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/Console.h"
#include "names/TemporaryNames.h"
#include "remote/ReplaceChannel.h"

namespace ftpdeploy {

// Puts a complete upload in place of its final name so that the final name
// always holds one whole file, the old or the new one, over any channel. The
// upload is renamed onto the final name. Where a channel's rename may
// replace an existing name, it goes with the upload until the channel is
// shown to refuse renaming onto an existing name (the old file could be
// renamed aside, the rename onto it was refused); where it never does, only
// onto a name known to be free. Otherwise the old file is moved aside under
// a name of the run, the new one renamed in and the old one deleted; if the
// new one cannot be renamed in, the old one is renamed back. What is known
// of a channel is learnt once.
class ReplaceProtocol {
public:
    ReplaceProtocol(TemporaryNames& oNames, Console& oConsole);

    // One try of an upload: sent under oJob._Temporary (from nOffset on),
    // then put in place. Ok when the final name holds the new file.
    // Otherwise the message says what the final name holds; oJob._Aside
    // keeps where the old file is while it is not back, for the next try.
    Outcome publish(ReplaceChannel& oChannel, Replacement& oJob, const SiteUpload& oUpload,
                    std::uint64_t nOffset);
    // After the last try failed: the temporary goes, the old file, where it
    // went aside, back. The outcomes are not waited for: a later run tidies up.
    void abandon(ReplaceChannel& oChannel, const Replacement& oJob);

private:
    enum class Overwrite { Unknown, Allowed, Refused };

    Overwrite known(const ReplaceChannel& oChannel) const;
    void learn(const ReplaceChannel& oChannel, Overwrite nOverwrite);
    // The upload is complete: the rename that went with it was refused
    // (cRefusal: the server's words) or, with cRefusal empty, none was sent.
    Outcome replace(ReplaceChannel& oChannel, Replacement& oJob, const std::string& cRefusal);
    ChannelStep putInPlace(ReplaceChannel& oChannel, const Replacement& oJob);
    void dropAside(ReplaceChannel& oChannel, Replacement& oJob);

    TemporaryNames& _Names;
    Console& _Console;
    mutable std::mutex _Lock;
    std::map<const ReplaceChannel*, Overwrite> _Known;
};

}  // namespace ftpdeploy
