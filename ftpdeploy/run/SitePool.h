#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    ~SitePool();
    SitePool(const SitePool&) = delete;
    SitePool& operator=(const SitePool&) = delete;

    // The first site, once the work set aside on it is done.
    RemoteSite& first();
    // Up to nCount further sites log in at once, each on a thread of its
    // own, while the caller goes on with the first; a site is used only
    // once its login is over, and one the server refuses is given up.
    void logInAhead(std::size_t nCount);
    // fnWork on the first site on a thread of its own, while the caller
    // goes on with the others: first(), and the first's share of run(),
    // wait for it. Run at once, and false, where there are no others.
    bool aside(const std::function<void(RemoteSite&)>& fnWork);
    // Sites not given up.
    int size() const;

    // fnTask for every index below nCount, over the sites at once; fnDone
    // with each final outcome, from the thread that ran it. Sites that have
    // logged in all take part; of the others at most nNew, each a login more.
    // bZeroOnFirst: index 0 is the first site's (it always takes part).
    void run(std::size_t nCount, const Task& fnTask, const Done& fnDone,
             std::size_t nNew = std::numeric_limits<std::size_t>::max(), bool bZeroOnFirst = false);
    // Closes the further sites, all at once: the rest of the run is the
    // first one's, and a server that counts connections must have room for
    // it to start afresh.
    void keepFirstOnly();
    // A further site outside the pool, not yet connected, for a request
    // that must not wait for the pool's sites (the lock's refresh).
    std::unique_ptr<RemoteSite> extra() const { return _Make(); }

private:
    // The work running on a site's own thread, and how its login ended.
    struct Pending {
        std::thread _Thread;
        Outcome _Login;
        bool _LoggingIn = false;
    };

    // Waits for the site's pending work; false when its login was refused
    // and the site given up.
    bool settle(std::size_t nSlot);
    // Closed at once: its place on the server is for the others.
    void giveUp(std::size_t nSlot, const Outcome& oOutcome);

    std::vector<std::unique_ptr<RemoteSite>> _Sites;
    std::vector<bool> _GivenUp;
    std::vector<Pending> _Pending;
    std::mutex _GivingUp;
    Maker _Make;
    Console& _Console;
};

}  // namespace ftpdeploy
