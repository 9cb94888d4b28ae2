#pragma once

#include <cstdint>
#include <optional>

#include "remote/Outcome.h"

namespace ftpdeploy {

// The tries of one upload under one temporary name: where a try after a
// broken one starts (where the server's temporary ends), and how many bytes
// the tries sent that an earlier try had sent already.
class ResumePoint {
public:
    // The offset to go on from, for a file of nSize bytes whose temporary
    // the server reports as nOnServer bytes long: 0 (sent anew) for one it
    // does not report or one longer than the file.
    static std::uint64_t from(std::optional<std::uint64_t> nOnServer, std::uint64_t nSize);

    // A try that ended so may be gone on from: a broken connection, but not
    // a 451 after the data, where the server said it could not write the
    // file and what the temporary holds is not to be trusted.
    static bool resumable(const Outcome& oOutcome);

    // The outcome of asking for the size of a resumed upload's temporary
    // (nOnServer) that must hold nSize bytes: a broken connection where it
    // does not, so that the next try goes on or, if it is longer, starts anew.
    static Outcome checked(const Outcome& oAsked, std::optional<std::uint64_t> nOnServer,
                           std::uint64_t nSize);

    // A try that started at nOffset handed nSent bytes to the network.
    void tried(std::uint64_t nOffset, std::uint64_t nSent);
    std::uint64_t resent() const { return _Resent; }
    // More than one try sent data.
    bool triedAgain() const { return _Tries > 1; }

private:
    // The end of what the tries so far have sent.
    std::uint64_t _Reach = 0;
    std::uint64_t _Resent = 0;
    int _Tries = 0;
};

}  // namespace ftpdeploy
