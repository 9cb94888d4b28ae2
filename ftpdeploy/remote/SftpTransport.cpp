#include "remote/SftpTransport.h"

#include <curl/curl.h>

#include <cstring>
#include <filesystem>

#include "platform/LocalPath.h"
#include "platform/ThisProcess.h"
#include "remote/SftpSite.h"

namespace ftpdeploy {

SftpTransport::SftpTransport(SftpSettings oSettings) : _Settings(std::move(oSettings)) {}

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

Outcome SftpTransport::open() {
    _First = std::make_unique<SftpConnection>(_Settings);
    return _First->commands({});
}

const std::string& SftpTransport::entryPath() const {
    static const std::string cRoot = "/";
    return _First ? _First->entryPath() : cRoot;
}

std::unique_ptr<RemoteSite> SftpTransport::site(const SiteSettings& oSettings) {
    if (_First) {
        return std::make_unique<SftpSite>(std::move(_First), oSettings, false);
    }
    return std::make_unique<SftpSite>(std::make_unique<SftpConnection>(_Settings), oSettings, true);
}

}  // namespace ftpdeploy
