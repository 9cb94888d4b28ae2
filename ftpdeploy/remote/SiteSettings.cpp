#include "remote/SiteSettings.h"

#include "base/RemotePath.h"

namespace ftpdeploy {

std::string SiteSettings::shown(const std::string& cPath, bool bFolder) const {
    auto oLabel = _Labels.find(cPath);
    if (oLabel != _Labels.end()) {
        return oLabel->second;
    }
    if (cPath.empty()) {
        return _Base;
    }
    return bFolder ? cPath + "/" : cPath;
}

std::string SiteSettings::absolute(const std::string& cPath) const {
    return cPath.empty() ? _Base : RemotePath::join(_Base, cPath);
}

}  // namespace ftpdeploy
