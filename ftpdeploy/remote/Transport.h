#pragma once

#include <memory>
#include <string>

#include "remote/Outcome.h"
#include "remote/RemoteSite.h"
#include "remote/SiteSettings.h"

namespace ftpdeploy {

// The way to one server, whatever its protocol: what must hold before the
// first login, the first login, what the server offers, and the sites of a
// destination over that login and over further ones.
class Transport {
public:
    virtual ~Transport() = default;

    // Why the tool cannot go to the server as asked, before any connection
    // (a usage error); "" when nothing stands in the way.
    virtual std::string unusable() const = 0;
    // The first login.
    virtual Outcome open() = 0;
    // The line that tells what secures the connection, "" for none.
    virtual std::string securedLine() const = 0;
    // How a failure to trust the server (Failure::Tls) begins its line:
    // "TLS failure with ", "host key check failed for ".
    virtual std::string trustFailure() const = 0;
    // The server lists exact times (MLSD).
    virtual bool lists() const = 0;
    // It also gives one file's listing line alone (MLST).
    virtual bool listsOne() const { return false; }
    // The server takes the times it is given, by timesCommand().
    virtual bool setsTimes() const = 0;
    virtual std::string timesCommand() const = 0;

    // The site over the first login, once; then sites over logins of their own.
    virtual std::unique_ptr<RemoteSite> site(const SiteSettings& oSettings) = 0;

    // The folder the first login ended in, "/" until known.
    const std::string& entryPath() const { return _EntryPath; }

protected:
    // The site over oFirst while it is there, else over a connection of its
    // own, a spare one the pool may give up.
    template <class Site, class Connection, class Settings>
    static std::unique_ptr<RemoteSite> siteOver(std::unique_ptr<Connection>& oFirst,
                                                const Settings& oConnections,
                                                const SiteSettings& oSettings) {
        if (oFirst) {
            return std::make_unique<Site>(std::move(oFirst), oSettings, false);
        }
        return std::make_unique<Site>(std::make_unique<Connection>(oConnections), oSettings, true);
    }

    std::string _EntryPath = "/";
};

}  // namespace ftpdeploy
