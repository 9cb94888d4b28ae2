#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plan/SiteListing.h"
#include "remote/Outcome.h"

namespace ftpdeploy {

// One file to put on the site.
struct SiteUpload {
    // Its final path.
    std::string _Path;
    // The local file, or _Text when this is empty.
    std::filesystem::path _Local;
    std::string _Text;
    std::uint64_t _Size = 0;
    // Given to the file on the server where the site sets times; 0 for none.
    std::int64_t _Time = 0;
    // The server is known to hold a file under _Path.
    bool _Exists = false;
    // Its folder receives few files in this run: where the server tells one
    // file's listing line, the upload asks for its own rather than leave it
    // to the folder's listing after the sends.
    bool _FewInFolder = false;
    // Transfers of the run that may go on beside this one, each over a
    // connection of its own, opened or not yet.
    std::size_t _Beside = 0;
    // Told while the data travels: bytes sent, seconds since the first byte.
    std::function<void(std::uint64_t, double)> _Progress;
};

// What the server says of a file it has just taken, where it says it.
struct SiteFile {
    std::optional<std::uint64_t> _Size;
    std::optional<std::int64_t> _Time;
    // Both as the folder's listing shows them (MLST): what the state file records.
    bool _AsListed = false;
    // Bytes that a try sent again after an earlier one had sent them, whatever the outcome.
    std::uint64_t _Resent = 0;
    // Its data went in more than one try.
    bool _TriedAgain = false;
};

// The destination as a run sees it, whatever the protocol speaks: every path
// is relative to the destination folder ("" is the destination itself),
// names joined by "/". Each call makes its own tries again on a broken
// connection. A refusal of the server is Failure::Rejected; anything else
// that fails means the site is of no further use for now.
class RemoteSite {
public:
    virtual ~RemoteSite() = default;

    // Some request has logged in to the server.
    virtual bool connected() const = 0;
    // The server takes the times put() gives: a listed time is then the
    // local file's time.
    virtual bool setsTimes() const = 0;

    // A folder's entries; Rejected when there is no such folder.
    virtual Outcome list(const std::string& cFolder, SiteListing& oListing) = 0;
    // One file on its own: Kind::Missing for nothing there, or no plain file.
    virtual Outcome inspect(const std::string& cPath, ServerFile& oFile) = 0;
    // Makes the folder unless there is one; bMade: this call made it. With
    // bParents the folders above it too.
    virtual Outcome makeFolder(const std::string& cFolder, bool bParents, bool& bMade) = 0;
    // Made only if no one else made it first: Rejected when it exists.
    virtual Outcome makeNewFolder(const std::string& cFolder) = 0;
    // Whether there is a folder of that path; changes nothing.
    virtual Outcome hasFolder(const std::string& cFolder, bool& bThere) = 0;
    // Puts a whole file under its final path: sent under a temporary name,
    // then put in place, so that the final path always holds one whole file,
    // the old or the new one. No temporary stays after the last try.
    virtual Outcome put(const SiteUpload& oUpload, SiteFile& oPut) = 0;
    // Writes a small file straight under its path (no temporary).
    virtual Outcome write(const std::string& cPath, const std::string& cText) = 0;
    // A small file's content; Rejected when there is none.
    virtual Outcome read(const std::string& cPath, std::string& cText) = 0;
    // Whether the last read() stopped at its size limit.
    virtual bool readOverflowed() const = 0;
    virtual Outcome rename(const std::string& cFrom, const std::string& cTo) = 0;
    virtual Outcome removeFile(const std::string& cPath) = 0;
    // Refused for a folder that is not empty.
    virtual Outcome removeFolder(const std::string& cPath) = 0;
    // After a broken connection: the next call starts afresh.
    virtual void renew() = 0;
    // The site can log in without asking anything else (logIn()); else it
    // logs in with its first call.
    virtual bool logsInAlone() const { return false; }
    virtual Outcome logIn();

    // The names in a folder.
    Outcome names(const std::string& cFolder, std::vector<std::string>& aNames);

protected:
    // What inspect() gives for the outcome of asking for a file's size and
    // time: a refusal means no file there, or no plain file.
    static Outcome inspected(const Outcome& oAsked, ServerFile& oFile);
};

}  // namespace ftpdeploy
