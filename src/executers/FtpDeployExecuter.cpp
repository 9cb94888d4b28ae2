/*
 * Supplies the FTP tool's part of the run that DeployExecuter frames: its checks, its command line
 * and its program name. Three optional file attributes come from the chosen host, and relative
 * ones are placed under the base folder, which is worked out from the source path.
 */
#include "FtpDeployExecuter.h"

#include "ParameterText.h"

namespace rtq {

const ExecuterClass& FtpDeployExecuter::FTPDEPLOYEXECUTER() {
    return executerClass<FtpDeployExecuter>("FtpDeployExecuter");
}

bool FtpDeployExecuter::verifyMembersForParameter() {
    // The three file attributes must be read before the checks below, which test whether they can
    // be passed. Path, skip and these files may be absent; name, user and password may not.
    if (_Host) {
        _CaCert = _Host->getAttribute("cacert");
        _KnownHosts = _Host->getAttribute("knownhosts");
        _Identity = _Host->getAttribute("identity");
    }
    return allPresent({
               {&_HostName, "Attribute name is missing in host node"},
               {&_User, "Attribute user is missing in host node"},
               {&_Password, "Attribute passord is missing in host node"},
           }) &&
           allPassable({
               {&_Path, "path"},
               {&_HostName, "name"},
               {&_User, "user"},
               {&_Password, "password"},
               {&_Skip, "skip"},
               {&_CaCert, "cacert"},
               {&_KnownHosts, "knownhosts"},
               {&_Identity, "identity"},
           });
}

Text FtpDeployExecuter::createParameters() {
    // A platform that states no path or skip passes an empty one: the
    // tool's login folder, and nothing skipped.
    Text cParameters;
    // Values in double quotes go through beforeClosingQuote, because under the usual Windows
    // argument rules a backslash right before a quote would escape it.
    cParameters += " -source=\"" + ParameterText::beforeClosingQuote(_SourcePath) + "\"";
    cParameters += " -dest=\"" + ParameterText::beforeClosingQuote(_Path.value_or(Text())) + "\"";
    cParameters += " -Host=" + ParameterText::unquoted(*_HostName);
    cParameters += " -UserName=" + ParameterText::unquoted(*_User);
    cParameters += " -Password=" + ParameterText::unquoted(*_Password);
    cParameters += " -skip:directory=\"" + ParameterText::beforeClosingQuote(_Skip.value_or(Text())) + "\"";
    // After the six, each only when the host states it.
    const std::pair<const MaybeText*, const char*> aFiles[] = {
        {&_CaCert, " -cacert=\""}, {&_KnownHosts, " -knownhosts=\""}, {&_Identity, " -identity=\""}};
    for (const auto& [pFile, cOption] : aFiles) {
        // An attribute that is present but empty still produces its option, with nothing between
        // the quotes.
        if (*pFile) {
            cParameters += cOption + ParameterText::beforeClosingQuote(fromBaseFolder(**pFile)) + "\"";
        }
    }
    return cParameters;
}

// Example: source path "C:\app\.deploy\v1\Web" and entry name "Web" have 21 and 3 characters, so
// the separator is at 17 and the one before the deployment at 14. The base ends at 14 - 7 = 7,
// giving "C:\app\", and "ca.pem" becomes "C:\app\ca.pem". A source path of another shape returns
// the file as written.
Text FtpDeployExecuter::fromBaseFolder(const Text& cFile) const {
    const bool bAbsolute = cFile.starts_with('/') || cFile.starts_with('\\') ||
                           (cFile.size() > 1 && cFile[1] == ':');
    if (bAbsolute || cFile.empty()) {
        return cFile;
    }
    // The source path is the base folder, ".deploy", the deployment and the
    // entry's name, joined by the platform's separator.
    const Text cName = _Platform ? _Platform->member("Name").text().value_or(Text()) : Text();
    // The path must be longer than the name, or the subtraction for nSeparator would wrap around.
    if (_SourcePath.size() <= cName.size() || !_SourcePath.ends_with(cName)) {
        return cFile;
    }
    const std::size_t nSeparator = _SourcePath.size() - cName.size() - 1;
    const char cSeparator = _SourcePath[nSeparator];
    if (cSeparator != '\\' && cSeparator != '/') {
        return cFile;
    }
    // At position 0 nothing stands before the separator, and nSeparator - 1 would wrap to npos and
    // search the whole path.
    const std::size_t nDeployment = nSeparator == 0 ? Text::npos : _SourcePath.rfind(cSeparator, nSeparator - 1);
    const Text cDeployFolder = ".deploy";
    // The size test keeps the subtraction in compare from going below zero.
    if (nDeployment == Text::npos || nDeployment < cDeployFolder.size() ||
        _SourcePath.compare(nDeployment - cDeployFolder.size(), cDeployFolder.size(), cDeployFolder) != 0) {
        return cFile;
    }
    const std::size_t nBase = nDeployment - cDeployFolder.size();
    // The base part still ends in its separator, so none is added.
    return _SourcePath.substr(0, nBase) + cFile;
}

// There is always a value here, so run() never stops at the step of locating the tool.
MaybeText FtpDeployExecuter::getExeFilePath() {
    return Text("ftpdeploy.exe");
}

}  // namespace rtq
