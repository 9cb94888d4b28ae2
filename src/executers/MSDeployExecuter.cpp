#include "MSDeployExecuter.h"

#include "Advapi32.h"
#include "ParameterText.h"

namespace rtq {

const ExecuterClass& MSDeployExecuter::MSDEPLOYEXECUTER() {
    return executerClass<MSDeployExecuter>("MSDeployExecuter");
}

bool MSDeployExecuter::verifyMembersForParameter() {
    // User name and password stand in single quotes, read by Web Deploy.
    return allPresent({
               {&_Path, "Attribute path is missing in platform node"},
               {&_Skip, "Attribute skip is missing in platform node"},
               {&_SiteName, "Attribute sitename is missing in host node"},
               {&_HostName, "Attribute name is missing in host node"},
               {&_Port, "Attribute port is missing in host node"},
               {&_User, "Attribute user is missing in host node"},
               {&_Password, "Attribute passord is missing in host node"},
               {&_SecureConnect, "Attribute requires-secure-connect is missing in host node"},
           }) &&
           allPassable({
               {&_Path, "path"},
               {&_Skip, "skip"},
               {&_SiteName, "sitename"},
               {&_HostName, "name"},
               {&_Port, "port"},
               {&_User, "user", true},
               {&_Password, "password", true},
           });
}

Text MSDeployExecuter::createParameters() {
    const Text cTrust = *_SecureConnect == "yes" ? Text() : Text(" -allowUntrusted");
    Text cParameters;
    cParameters += " -verb:sync";
    cParameters += " -source:contentPath=\"" + ParameterText::beforeClosingQuote(_SourcePath) + "\"";
    cParameters += " -dest:contentPath=\"" + *_SiteName + "/" + ParameterText::beforeClosingQuote(*_Path) + "\",";
    cParameters += "computerName=\"https://" + *_HostName + ":" + *_Port + "/msdeploy.axd?site=" +
                   ParameterText::beforeClosingQuote(*_SiteName) + "\",";
    cParameters += "UserName='" + *_User + "',";
    cParameters += "Password='" + *_Password + "',";
    cParameters += "AuthType='Basic'";
    cParameters += " -skip:directory=\"" + ParameterText::beforeClosingQuote(*_Skip) + "\"";
    cParameters += cTrust;
    return cParameters;
}

MaybeText MSDeployExecuter::getExeFilePath() {
    const Advapi32& oApi = advapi32();
    Advapi32::Key hKey = 0;
    if (oApi.RegOpenKeyExA(Advapi32::HKEY_LOCAL_MACHINE_KEY, "SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3",
                           0, Advapi32::KEY_QUERY_VALUE_ACCESS, &hKey) != Advapi32::ERROR_SUCCESS_CODE) {
        return std::nullopt;
    }
    unsigned char aBuffer[1024];
    std::fill(std::begin(aBuffer), std::end(aBuffer), static_cast<unsigned char>(' '));
    std::uint32_t nSize = sizeof(aBuffer);
    std::uint32_t nType = 0;
    if (oApi.RegQueryValueExA(hKey, "InstallPath", nullptr, &nType, aBuffer, &nSize) !=
        Advapi32::ERROR_SUCCESS_CODE) {
        oApi.RegCloseKey(hKey);
        return std::nullopt;
    }
    oApi.RegCloseKey(hKey);
    // The stored text without its terminating NUL. A size of 0 (a value
    // stored without any byte) gives the bare program name.
    const std::size_t nText = (nSize > 0 && nSize <= sizeof(aBuffer)) ? nSize - 1 : 0;
    return Text(reinterpret_cast<const char*>(aBuffer), nText) + "msdeploy.exe";
}

}  // namespace rtq
