#include "remote/CurlFiles.h"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "platform/LocalPath.h"
#include "platform/WideText.h"

namespace ftpdeploy {

// libcurl takes the bundle's bytes (CURLOPT_CAINFO_BLOB): the file is read
// here through its wide name.
void CurlFiles::caBundle(const std::string& cPath, std::shared_ptr<const std::string>& pBytes) {
    pBytes.reset();
    if (cPath.empty()) {
        return;
    }
    std::ifstream oFile(LocalPath::of(cPath), std::ios::binary);
    std::string cBytes((std::istreambuf_iterator<char>(oFile)), std::istreambuf_iterator<char>());
    if (!oFile.is_open() || oFile.bad()) {
        cBytes.clear();
    }
    pBytes = std::make_shared<const std::string>(std::move(cBytes));
}

namespace {

// libssh2 opens its files with fopen, by the ANSI code page: a name that the
// code page cannot hold exactly (a best-fit letter could name another file)
// is refused.
bool ansiName(const std::string& cPath, const char* cWhat, const char* cOption, std::string& cName,
              std::string& cError) {
    if (!WideText::toAnsi(WideText::fromUtf8(cPath), cName)) {
        cError = std::string("the path of the ") + cWhat + " " + cPath +
                 " holds a character that the ANSI code page (" + std::to_string(GetACP()) +
                 ") cannot hold, and libssh2 opens the file by that code page: give " + cOption +
                 "=FILE with a path the code page holds";
        return false;
    }
    return true;
}

}  // namespace

bool CurlFiles::knownHostsName(const std::string& cPath, std::string& cName, std::string& cError) {
    return ansiName(cPath, "known_hosts file", "-knownhosts", cName, cError);
}

bool CurlFiles::keyFileName(const std::string& cPath, std::string& cName, std::string& cError) {
    return ansiName(cPath, "key file", "-identity", cName, cError);
}

}  // namespace ftpdeploy
