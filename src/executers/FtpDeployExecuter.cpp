#include "FtpDeployExecuter.h"

#include "ParameterText.h"

namespace rtq {

const ExecuterClass& FtpDeployExecuter::FTPDEPLOYEXECUTER() {
    return executerClass<FtpDeployExecuter>("FtpDeployExecuter");
}

bool FtpDeployExecuter::verifyMembersForParameter() {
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
           });
}

Text FtpDeployExecuter::createParameters() {
    // A platform that states no path or skip passes an empty one: the
    // tool's login folder, and nothing skipped.
    Text cParameters;
    cParameters += " -source=\"" + ParameterText::beforeClosingQuote(_SourcePath) + "\"";
    cParameters += " -dest=\"" + ParameterText::beforeClosingQuote(_Path.value_or(Text())) + "\"";
    cParameters += " -Host=" + ParameterText::unquoted(*_HostName);
    cParameters += " -UserName=" + ParameterText::unquoted(*_User);
    cParameters += " -Password=" + ParameterText::unquoted(*_Password);
    cParameters += " -skip:directory=\"" + ParameterText::beforeClosingQuote(_Skip.value_or(Text())) + "\"";
    return cParameters;
}

MaybeText FtpDeployExecuter::getExeFilePath() {
    return Text("ftpdeploy.exe");
}

}  // namespace rtq
