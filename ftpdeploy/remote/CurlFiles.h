#pragma once

#include <memory>
#include <string>

namespace ftpdeploy {

// The local files that libcurl and libssh2 open themselves, by a narrow
// name: POSIX takes the tool's UTF-8 path as it is; Windows opens a narrow
// name in the ANSI code page, so there the tool reads the file itself or
// hands on a name that the code page holds exactly.
class CurlFiles {
public:
    // The CA bundle of -cacert. pBytes stays empty where libcurl opens cPath
    // itself; a file that cannot be read gives no bytes, so that TLS fails as
    // with a missing file, and only where TLS is used.
    static void caBundle(const std::string& cPath, std::shared_ptr<const std::string>& pBytes);
    // The name libssh2 opens the known_hosts file cPath by; false with
    // cError when no name reaches that file.
    static bool knownHostsName(const std::string& cPath, std::string& cName, std::string& cError);
    // The same for a private key file, which libssh2 opens by its name too.
    static bool keyFileName(const std::string& cPath, std::string& cName, std::string& cError);
};

}  // namespace ftpdeploy
