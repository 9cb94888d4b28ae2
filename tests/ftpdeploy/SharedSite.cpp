/*
 * Passes one pooled connection's calls on to a FakeSite that the pool's other connections use too.
 * Methods that return an Outcome hand locked() the call's text and a lambda with the work, and
 * locked() holds the shared mutex while the lambda runs. With a Connections given, locked() also
 * refuses connections past its limit and files the calls made under this connection's number. The
 * number is taken once, at construction, so the order in which connections are built decides which
 * ones are refused.
 */
#include "SharedSite.h"

#include <curl/curl.h>

namespace ftpdeploy {

namespace {

// The destination itself shows as "." in the calls.
std::string named(const std::string& cPath) {
    return cPath.empty() ? std::string(".") : cPath;
}

}  // namespace

SharedSite::SharedSite(FakeSite& oSite, std::mutex& oGuard, Connections* pConnections)
    : _Site(oSite), _Guard(oGuard), _Connections(pConnections) {
    // Numbers start at 1, and only connection 1 begins logged in. Connection 2 reports connected()
    // as false until locked() lets its first call through.
    if (_Connections != nullptr) {
        std::lock_guard<std::mutex> oCount(_Connections->_Lock);
        _Number = ++_Connections->_Made;
        _LoggedIn = _Number == 1;
    }
}

bool SharedSite::connected() const {
    if (_Connections != nullptr) {
        std::lock_guard<std::mutex> oGuard(_Guard);
        return _LoggedIn;
    }
    return _Site.connected();
}

Outcome SharedSite::list(const std::string& cFolder, SiteListing& oListing) {
    return locked("list " + named(cFolder), [&] { return _Site.list(cFolder, oListing); });
}

Outcome SharedSite::inspect(const std::string& cPath, ServerFile& oFile) {
    return locked("inspect " + cPath, [&] { return _Site.inspect(cPath, oFile); });
}

Outcome SharedSite::makeFolder(const std::string& cFolder, bool bParents, bool& bMade) {
    return locked("mkdir " + named(cFolder), [&] { return _Site.makeFolder(cFolder, bParents, bMade); });
}

Outcome SharedSite::makeNewFolder(const std::string& cFolder) {
    return locked("mkdir! " + named(cFolder), [&] { return _Site.makeNewFolder(cFolder); });
}

Outcome SharedSite::hasFolder(const std::string& cFolder, bool& bThere) {
    return locked("hasfolder " + named(cFolder), [&] { return _Site.hasFolder(cFolder, bThere); });
}

Outcome SharedSite::put(const SiteUpload& oUpload, SiteFile& oPut) {
    return locked("put " + named(oUpload._Path), [&] { return _Site.put(oUpload, oPut); });
}

Outcome SharedSite::write(const std::string& cPath, const std::string& cText) {
    return locked("write " + cPath, [&] { return _Site.write(cPath, cText); });
}

Outcome SharedSite::read(const std::string& cPath, std::string& cText) {
    return locked("read " + cPath, [&] { return _Site.read(cPath, cText); });
}

Outcome SharedSite::rename(const std::string& cFrom, const std::string& cTo) {
    return locked("rename " + named(cFrom) + " " + named(cTo), [&] { return _Site.rename(cFrom, cTo); });
}

Outcome SharedSite::removeFile(const std::string& cPath) {
    return locked("remove " + cPath, [&] { return _Site.removeFile(cPath); });
}

Outcome SharedSite::removeFolder(const std::string& cPath) {
    return locked("rmdir " + named(cPath), [&] { return _Site.removeFolder(cPath); });
}

// The work is empty: what counts is that locked() marks the connection logged in or refuses it.
Outcome SharedSite::logIn() {
    return locked("login", [] { return Outcome(); });
}

void SharedSite::renew() {
    std::lock_guard<std::mutex> oGuard(_Guard);
    _Site.renew();
}

Outcome SharedSite::locked(const std::string& cCall, const std::function<Outcome()>& fnCall) {
    // Called before _Guard is taken, so a test can block in it without holding up the other
    // connections' calls. It is told of calls that are then refused, too.
    if (_Connections != nullptr && _Connections->_Before) {
        _Connections->_Before(_Number, cCall);
    }
    std::lock_guard<std::mutex> oGuard(_Guard);
    if (_Connections == nullptr) {
        return fnCall();
    }
    // With _RefusedFrom at 3, connections 1 and 2 go through and 3 fails at every call, before the
    // site is touched or _LoggedIn is set.
    if (_Number >= _Connections->_RefusedFrom) {
        // The greeting of a server that has no room for one more.
        return Outcome::fromCurl(CURLE_FTP_WEIRD_SERVER_REPLY, 421,
                                 "421 Too many connections from this IP.", "");
    }
    _LoggedIn = true;
    // While _Guard is held no other connection adds calls, so entries from nBefore on belong to
    // this one: with 5 before and 6 after, index 5 is copied.
    std::size_t nBefore = _Site._Calls.size();
    Outcome oOutcome = fnCall();
    std::lock_guard<std::mutex> oCount(_Connections->_Lock);
    std::vector<std::string>& aMine = _Connections->_Calls[_Number];
    aMine.insert(aMine.end(), _Site._Calls.begin() + static_cast<std::ptrdiff_t>(nBefore),
                 _Site._Calls.end());
    return oOutcome;
}

}  // namespace ftpdeploy
