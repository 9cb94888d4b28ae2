#pragma once

#include <string>

namespace rtq::test {

// Makes Web Deploy appear installed in cFolder (the registry's InstallPath)
// for the lifetime of the object.
class WebDeployInstall {
public:
    explicit WebDeployInstall(const std::string& cFolder);
    ~WebDeployInstall();
    WebDeployInstall(const WebDeployInstall&) = delete;
    WebDeployInstall& operator=(const WebDeployInstall&) = delete;
};

}  // namespace rtq::test
