#include "remote/SftpTransport.h"

#include <curl/curl.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/LocalPath.h"
#include "platform/ThisProcess.h"
#include "remote/SftpSite.h"

namespace ftpdeploy {

SftpTransport::SftpTransport(SftpSettings oSettings, std::string cIdentity,
                             std::string cKnownHostsError)
    : _Settings(std::move(oSettings)),
      _Identity(std::move(cIdentity)),
      _KnownHostsError(std::move(cKnownHostsError)) {}

bool SftpTransport::available() {
    const curl_version_info_data* pInfo = curl_version_info(CURLVERSION_NOW);
    for (const char* const* pName = pInfo->protocols; pName != nullptr && *pName != nullptr; ++pName) {
        if (std::strcmp(*pName, "sftp") == 0) {
            return true;
        }
    }
    return false;
}

std::string SftpTransport::userKnownHosts() {
    std::string cHome = ThisProcess::homeFolder();
    if (cHome.empty()) {
        return std::string();
    }
    return LocalPath::text(LocalPath::of(cHome) / ".ssh" / "known_hosts");
}

std::string SftpTransport::unusable() const {
    if (!available()) {
        return "SFTP is not available in this build (its libcurl has no sftp)";
    }
    if (_Settings._KnownHosts.empty()) {
        return "no home folder to find .ssh/known_hosts in: give -knownhosts=FILE";
    }
    if (!_KnownHostsError.empty()) {
        return _KnownHostsError;
    }
    std::error_code oError;
    if (!_Identity.empty() && !std::filesystem::exists(LocalPath::of(_Identity), oError)) {
        return "-identity names " + _Identity + ", which does not exist";
    }
    return std::string();
}

Outcome SftpTransport::open() {
    _First = std::make_unique<SftpConnection>(_Settings);
    Outcome oOutcome = _First->commands({});
    _EntryPath = _First->entryPath();
    return oOutcome;
}

std::unique_ptr<RemoteSite> SftpTransport::site(const SiteSettings& oSettings) {
    return siteOver<SftpSite>(_First, _Settings, oSettings);
}

}  // namespace ftpdeploy
