#pragma once

#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeSite.h"

namespace ftpdeploy {

// Which of a pool's connections made each call, where a test follows them:
// a further one logs in with its first call, and from connection
// _RefusedFrom on (1 is the first) the server refuses it as one too many.
struct Connections {
    std::mutex _Lock;
    std::map<int, std::vector<std::string>> _Calls;
    int _Made = 0;
    int _RefusedFrom = std::numeric_limits<int>::max();
    // Told the connection's number and the call's text (as FakeSite keeps
    // it, "login" for a login alone) before the call waits for the server.
    std::function<void(int, const std::string&)> _Before;
};

// One connection of a pool to the one server in memory: the pool's
// connections all see and change the same files, one call at a time.
class SharedSite : public RemoteSite {
public:
    // With pConnections, its calls are followed there (see Connections).
    SharedSite(FakeSite& oSite, std::mutex& oGuard, Connections* pConnections = nullptr);

    bool connected() const override;
    bool setsTimes() const override { return _Site.setsTimes(); }
    Outcome list(const std::string& cFolder, SiteListing& oListing) override;
    Outcome inspect(const std::string& cPath, ServerFile& oFile) override;
    Outcome makeFolder(const std::string& cFolder, bool bParents, bool& bMade) override;
    Outcome makeNewFolder(const std::string& cFolder) override;
    Outcome hasFolder(const std::string& cFolder, bool& bThere) override;
    Outcome put(const SiteUpload& oUpload, SiteFile& oPut) override;
    Outcome write(const std::string& cPath, const std::string& cText) override;
    Outcome read(const std::string& cPath, std::string& cText) override;
    bool readOverflowed() const override { return _Site.readOverflowed(); }
    Outcome rename(const std::string& cFrom, const std::string& cTo) override;
    Outcome removeFile(const std::string& cPath) override;
    Outcome removeFolder(const std::string& cPath) override;
    void renew() override;
    // Followed connections log in alone.
    bool logsInAlone() const override { return _Connections != nullptr; }
    Outcome logIn() override;

private:
    // cCall: the call's text for Connections::_Before.
    Outcome locked(const std::string& cCall, const std::function<Outcome()>& fnCall);

    FakeSite& _Site;
    std::mutex& _Guard;
    Connections* _Connections;
    int _Number = 0;
    bool _LoggedIn = false;
};

}  // namespace ftpdeploy
