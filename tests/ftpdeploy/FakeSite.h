#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "remote/RemoteSite.h"

namespace ftpdeploy {

// A destination in memory for the tests. Every call is kept in _Calls as one
// text ("list a", "inspect a/b", "mkdir a", "mkdir! a" for makeNewFolder,
// "hasfolder a", "put a/b", "write x", "read x", "rename x y", "remove a/b",
// "rmdir a", "renew"; the destination itself as "."), and any of them can
// be made to fail by that text. A call that fails changes nothing.
class FakeSite : public RemoteSite {
public:
    struct File {
        std::uint64_t _Size = 0;
        std::int64_t _Time = 0;
        std::string _Content;
    };

    FakeSite();

    bool connected() const override { return _Connected; }
    bool setsTimes() const override { return _SetsTimes; }

    Outcome list(const std::string& cFolder, SiteListing& oListing) override;
    Outcome inspect(const std::string& cPath, ServerFile& oFile) override;
    Outcome makeFolder(const std::string& cFolder, bool bParents, bool& bMade) override;
    Outcome makeNewFolder(const std::string& cFolder) override;
    Outcome hasFolder(const std::string& cFolder, bool& bThere) override;
    Outcome put(const SiteUpload& oUpload, SiteFile& oPut) override;
    Outcome write(const std::string& cPath, const std::string& cText) override;
    Outcome read(const std::string& cPath, std::string& cText) override;
    bool readOverflowed() const override { return _Overflowed; }
    Outcome rename(const std::string& cFrom, const std::string& cTo) override;
    Outcome removeFile(const std::string& cPath) override;
    Outcome removeFolder(const std::string& cPath) override;
    void renew() override;
    // With _LogsInAlone: "login", and connected.
    bool logsInAlone() const override { return _LogsInAlone; }
    Outcome logIn() override;

    // The call of that text ends with oOutcome instead, the next time only
    // or every time.
    void fail(const std::string& cCall, const Outcome& oOutcome, bool bAlways = false);
    // The calls after the next nCalls all find the connection broken, until renew().
    void breakAfter(std::size_t nCalls);
    // Told each call's text before it is carried out.
    std::function<void(const std::string&)> _OnCall;

    void file(const std::string& cPath, std::uint64_t nSize, std::int64_t nTime);
    void text(const std::string& cPath, const std::string& cContent, std::int64_t nTime = 0);
    // A folder and the folders above it.
    void folder(const std::string& cPath);

    std::map<std::string, File> _Files;
    // "" is the destination.
    std::set<std::string> _Folders;
    std::vector<std::string> _Calls;
    bool _Connected = true;
    bool _SetsTimes = true;
    bool _LogsInAlone = false;
    // The time the server gives a file when it sets none of its own.
    std::int64_t _ServerTime = 1700000000;
    // Whether put() says the time the file got, as an MDTM after it does.
    bool _PutTellsTime = true;
    // Whether put() gives the file's listing line where its folder receives
    // few files, as an MLST after it does; the paths put with that flag.
    bool _ListsOne = false;
    std::set<std::string> _FewInFolder;
    // How list() gives times; paths it lists as Undecided; folders whose
    // listing had a line it could not read.
    TimePrecision _Precision = TimePrecision::Seconds;
    std::set<std::string> _Undecided;
    std::set<std::string> _Incomplete;
    // read() gives no more than this.
    std::size_t _ReadLimit = std::numeric_limits<std::size_t>::max();

private:
    struct Fault {
        Outcome _Outcome;
        bool _Always = false;
    };

    // Keeps the call; not ok when it is to fail.
    Outcome call(const std::string& cCall);
    bool isFolder(const std::string& cPath) const { return _Folders.count(cPath) > 0; }
    bool isFile(const std::string& cPath) const { return _Files.count(cPath) > 0; }
    // What a new name needs: a folder to go in and no folder of its own name.
    Outcome placeable(const std::string& cPath) const;
    bool hasChildren(const std::string& cFolder) const;

    std::map<std::string, Fault> _Faults;
    std::size_t _CallsLeft = std::numeric_limits<std::size_t>::max();
    bool _Overflowed = false;
};

}  // namespace ftpdeploy
