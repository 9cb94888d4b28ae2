/*
 * Supplies the Web Deploy part of the run that DeployExecuter frames. The program's folder is read
 * from the registry through the advapi32() table, and a failure there goes to the failure report
 * with its error code. Once the checks have passed, the members become one sync command with a
 * source, a destination and a skip rule.
 */
#include "MSDeployExecuter.h"

#include "Advapi32.h"
#include "ParameterText.h"
#include "common/AsciiText.h"
#include "common/FailureReport.h"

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

namespace {

constexpr const char* kKey = "SOFTWARE\\Microsoft\\IIS Extensions\\MSDeploy\\3";

// "yes" in any ASCII letter case, with blanks around it.
bool isYes(std::string_view cValue) {
    // For " Yes " the first and last non-blank positions are 1 and 3, so the 3 characters "Yes"
    // are compared. An empty or all-blank value has no such position and counts as no.
    const std::size_t nStart = cValue.find_first_not_of(" \t\r\n\v\f");
    if (nStart == std::string_view::npos) {
        return false;
    }
    const std::size_t nEnd = cValue.find_last_not_of(" \t\r\n\v\f");
    return AsciiText::sameIgnoringCase(cValue.substr(nStart, nEnd - nStart + 1), "yes");
}

}  // namespace

// Only notes the reason in the failure report and prints nothing. The table's cAbsent selects the
// wording: its own text where the system has no registry, otherwise that Web Deploy is not
// installed.
void MSDeployExecuter::noteNotInstalled(const Text& cWhat, std::int32_t nError) {
    Text cReason = advapi32().cAbsent ? Text(advapi32().cAbsent) + " (" + cWhat + ", error " + std::to_string(nError) + ")"
                                      : "Web Deploy is not installed: " + cWhat + " (error " + std::to_string(nError) + ")";
    // A mistyped Provider falls to Web Deploy without a word otherwise.
    if (_Platform) {
        if (MaybeText cProvider = _Platform->member("Provider").text()) {
            cReason += "; the entry's Provider \"" + *cProvider + "\" selected Web Deploy";
        }
    }
    FailureReport::note(cReason);
}

// Dereferences its members without a test, so verifyMembersForParameter must have succeeded
// before.
Text MSDeployExecuter::createParameters() {
    // Every value other than yes, an empty one included, adds the option.
    const Text cTrust = isYes(*_SecureConnect) ? Text() : Text(" -allowUntrusted");
    Text cParameters;
    cParameters += " -verb:sync";
    cParameters += " -source:contentPath=\"" + ParameterText::beforeClosingQuote(_SourcePath) + "\"";
    // The destination runs on to AuthType as parts joined by commas, so only its first part begins
    // with a blank. Site "Shop" and path "app" give contentPath="Shop/app". The site name is
    // followed by a slash here and needs no treatment for a closing quote, unlike in the next
    // part, where it comes last.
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

// Each failure returns no value, which makes run() end with false before the platform entry is
// read.
MaybeText MSDeployExecuter::getExeFilePath() {
    const Advapi32& oApi = advapi32();
    Advapi32::Key hKey = 0;
    if (std::int32_t nError = oApi.RegOpenKeyExA(Advapi32::HKEY_LOCAL_MACHINE_KEY, kKey, 0,
                                                 Advapi32::KEY_QUERY_VALUE_ACCESS, &hKey);
        nError != Advapi32::ERROR_SUCCESS_CODE) {
        noteNotInstalled("no registry key HKEY_LOCAL_MACHINE\\" + Text(kKey), nError);
        return std::nullopt;
    }
    unsigned char aBuffer[1024];
    std::fill(std::begin(aBuffer), std::end(aBuffer), static_cast<unsigned char>(' '));
    // Goes in as the buffer's capacity and comes back as the number of bytes of the value. A value
    // that needs more than 1024 bytes makes the query fail, and so ends as an unreadable
    // InstallPath.
    std::uint32_t nSize = sizeof(aBuffer);
    std::uint32_t nType = 0;
    if (std::int32_t nError = oApi.RegQueryValueExA(hKey, "InstallPath", nullptr, &nType, aBuffer, &nSize);
        nError != Advapi32::ERROR_SUCCESS_CODE) {
        // The key is open from here on, so both this path and the successful one have to close it.
        oApi.RegCloseKey(hKey);
        noteNotInstalled("registry value InstallPath of HKEY_LOCAL_MACHINE\\" + Text(kKey) + " cannot be read",
                         nError);
        return std::nullopt;
    }
    oApi.RegCloseKey(hKey);
    // The stored text without its terminating NUL. A size of 0 (a value
    // stored without any byte) gives the bare program name.
    const std::size_t nText = (nSize > 0 && nSize <= sizeof(aBuffer)) ? nSize - 1 : 0;
    // No separator is added, so the stored path has to end in one: "C:\Tools\" comes back as 10
    // bytes with its NUL, nText is 9, and the result is "C:\Tools\msdeploy.exe".
    return Text(reinterpret_cast<const char*>(aBuffer), nText) + "msdeploy.exe";
}

}  // namespace rtq
