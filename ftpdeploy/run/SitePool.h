#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/Console.h"
#include "remote/RemoteSite.h"

namespace ftpdeploy {

// Up to N sites over their own logins, each kept while there is work for
// more than one and serving one thread. A further site that the server
// refuses before its first login, or refuses as too many when it must start
// afresh (too many connections, too many logins), is closed and given up,
// and its work goes to the others. The first site is never given up: found
// one too many, it leaves its work to the others while they run, once.
class SitePool {
public:
    using Task = std::function<Outcome(RemoteSite&, std::size_t)>;
    using Done = std::function<void(std::size_t, const Outcome&)>;
    using Maker = std::function<std::unique_ptr<RemoteSite>()>;

    // fnMake: a further site, not yet connected.
    SitePool(std::unique_ptr<RemoteSite> oFirst, int nSize, const Maker& fnMake, Console& oConsole);

    RemoteSite& first() { return *_Sites.front(); }
    // Sites not given up.
    int size() const;

    // fnTask for every index below nCount, over the sites at once; fnDone
    // with each final outcome, from the thread that ran it. Sites that have
    // logged in all take part; of the others at most nNew, each a login more.
    void run(std::size_t nCount, const Task& fnTask, const Done& fnDone,
             std::size_t nNew = std::numeric_limits<std::size_t>::max());
    // Closes the further sites: the rest of the run is the first one's, and a
    // server that counts connections must have room for it to start afresh.
    void keepFirstOnly();
    // A further site outside the pool, not yet connected, for a request
    // that must not wait for the pool's sites (the lock's refresh).
    std::unique_ptr<RemoteSite> extra() const { return _Make(); }

private:
    std::vector<std::unique_ptr<RemoteSite>> _Sites;
    std::vector<bool> _GivenUp;
    Maker _Make;
    Console& _Console;
};

}  // namespace ftpdeploy
