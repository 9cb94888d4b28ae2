/*
 * Hands each path on unchanged as the name to open and leaves the bundle's bytes empty, so both
 * name calls succeed and leave cError untouched.
 */
#include "remote/CurlFiles.h"

namespace ftpdeploy {

void CurlFiles::caBundle(const std::string& /*cPath*/, std::shared_ptr<const std::string>& pBytes) {
    pBytes.reset();
}

bool CurlFiles::knownHostsName(const std::string& cPath, std::string& cName,
                               std::string& /*cError*/) {
    cName = cPath;
    return true;
}

bool CurlFiles::keyFileName(const std::string& cPath, std::string& cName,
                            std::string& /*cError*/) {
    cName = cPath;
    return true;
}

}  // namespace ftpdeploy
