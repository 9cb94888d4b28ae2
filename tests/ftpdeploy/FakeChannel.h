#pragma once

#include <map>
#include <string>
#include <vector>

#include "remote/ReplaceChannel.h"

namespace ftpdeploy {

// A server in memory behind ReplaceProtocol's channel, whose calls (from 1:
// each upload, rename or remove) can be scripted to be refused or to break
// the connection before or after they take effect. The server's own rules:
// a rename of a missing name is refused, and so is one onto an existing
// name where the server does not replace (it tells that the source is
// there only where the FTP kind says so with its 350).
class FakeChannel : public ReplaceChannel {
public:
    enum class Server {
        Replaces,  // FTP, rename replaces an existing name
        Keeps,     // FTP, rename refuses an existing name (ProFTPD's default)
        Sftp,      // never replaces, a refusal tells nothing more
    };
    enum class Fault { None, Refuse, BreakBefore, BreakAfter };

    explicit FakeChannel(Server nServer) : _Server(nServer) {}

    bool renameMayReplace() const override { return _Server != Server::Sftp; }
    ChannelStep upload(const Replacement& oJob, const SiteUpload& oUpload, std::uint64_t nOffset,
                       bool bRename) override;
    ChannelStep rename(const std::string& cFrom, const std::string& cTo,
                       const std::vector<std::string>& aFollow) override;
    ChannelStep remove(const std::string& cPath) override;

    // The nCall-th call ends so.
    void fault(int nCall, Fault nFault) { _Faults[nCall] = nFault; }

    // The files by absolute path.
    std::map<std::string, std::string> _Files;
    // "upload T", "upload+rename T F", "rename A B", "remove A".
    std::vector<std::string> _Calls;

private:
    // The next call's fault, counting it.
    Fault next(const std::string& cCall);
    // The server's rename; cWhy its words where it refuses.
    bool move(const std::string& cFrom, const std::string& cTo, bool& bSourceThere,
              std::string& cWhy);

    Server _Server;
    std::map<int, Fault> _Faults;
};

}  // namespace ftpdeploy
