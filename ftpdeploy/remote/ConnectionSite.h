#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/RemotePath.h"
#include "remote/ListReply.h"
#include "remote/RemoteSite.h"
#include "remote/ReplaceChannel.h"
#include "remote/SiteSettings.h"
#include "remote/UploadTries.h"

namespace ftpdeploy {

// What a site over one connection of either protocol (FtpConnection,
// SftpConnection) does alike. Every request is tried again on a new
// connection as the retry policy says, but for a spare connection that has
// not yet logged in: its first failure is returned at once, so that the
// caller can give it up (the server may allow fewer connections).
template <class Connection>
class ConnectionSite : public RemoteSite {
public:
    bool connected() const override { return _Connection->hasLoggedIn(); }
    bool setsTimes() const override { return _Settings._SetsTimes; }
    bool readOverflowed() const override { return _Connection->overflowed(); }
    void renew() override { _Connection->renew(); }

    Outcome inspect(const std::string& cPath, ServerFile& oFile) override {
        oFile = ServerFile();
        return inspected(retried("check of " + shown(cPath, false), [&] {
            return _Connection->stat(absolute(cPath), oFile._Size, oFile._Time);
        }), oFile);
    }

    Outcome read(const std::string& cPath, std::string& cText) override {
        return retried(shown(cPath, false),
                       [&] { return _Connection->download(absolute(cPath), cText); });
    }

    Outcome makeNewFolder(const std::string& cFolder) override {
        return command("folder " + shown(cFolder, true),
                       commandsOf(Verb::MakeFolder, absolute(cFolder)));
    }
    Outcome rename(const std::string& cFrom, const std::string& cTo) override {
        return command("renaming of " + shown(cFrom, false),
                       commandsOf(Verb::Rename, absolute(cFrom), absolute(cTo)));
    }
    Outcome removeFile(const std::string& cPath) override {
        return command("removal of " + shown(cPath, false),
                       commandsOf(Verb::RemoveFile, absolute(cPath)));
    }
    Outcome removeFolder(const std::string& cPath) override {
        return command("removal of " + shown(cPath, true),
                       commandsOf(Verb::RemoveFolder, absolute(cPath)));
    }

protected:
    enum class Verb { MakeFolder, Rename, RemoveFile, RemoveFolder };

    // The protocol's commands that do it to the absolute path (cTo: a rename's target).
    virtual std::vector<std::string> commandsOf(Verb nVerb, const std::string& cPath,
                                                const std::string& cTo = std::string()) const = 0;
    // Commands with their tries again; a refusal is Rejected.
    virtual Outcome command(const std::string& cWhat, const std::vector<std::string>& aCommands) = 0;

    ConnectionSite(std::unique_ptr<Connection> oConnection, const SiteSettings& oSettings,
                   bool bSpare)
        : _Connection(std::move(oConnection)), _Settings(oSettings), _Spare(bSpare) {}

    // A path relative to the destination as the lines name it.
    std::string shown(const std::string& cPath, bool bFolder) const {
        return _Settings.shown(cPath, bFolder);
    }
    std::string absolute(const std::string& cPath) const { return _Settings.absolute(cPath); }

    // fnRequest with its tries again; cWhat names it in the retry lines.
    Outcome retried(const std::string& cWhat, const std::function<Outcome()>& fnRequest) {
        Outcome oFirst = fnRequest();
        if (_Spare && !_Connection->hasLoggedIn()) {
            return oFirst;
        }
        return _Settings._Retry->run([this] { _Connection->renew(); }, cWhat, fnRequest, oFirst);
    }

    // The tries of an upload, under a new temporary name beside its final path.
    UploadTries triesOf(const SiteUpload& oUpload) {
        UploadTries oTries;
        oTries._Job._Final = absolute(oUpload._Path);
        oTries._Job._Temporary = _Settings._Names->upload(RemotePath::parent(oTries._Job._Final));
        return oTries;
    }

    // The tries of an upload whose job is set up in oTries, put in place
    // over oChannel; oPut gets what the tries sent again.
    Outcome sendTries(const SiteUpload& oUpload, UploadTries& oTries, ReplaceChannel& oChannel,
                      SiteFile& oPut) {
        Outcome oOutcome = retried(shown(oUpload._Path, false), [&] {
            return oTries.attempt(*_Connection, *_Settings._Replace, oChannel, oUpload, _Spare);
        });
        _Connection->watch(nullptr);
        oPut._Resent = oTries._Point.resent();
        oPut._TriedAgain = oTries._Point.triedAgain();
        return oOutcome;
    }

    // A folder's listing in the "ls -l" form, its times judged by this moment.
    static SiteListing longListing(const std::string& cText) {
        std::int64_t nNow = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        return ListReply::listing(cText, nNow);
    }

    std::unique_ptr<Connection> _Connection;
    SiteSettings _Settings;
    bool _Spare;
};

}  // namespace ftpdeploy
