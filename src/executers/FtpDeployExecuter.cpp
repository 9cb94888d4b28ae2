#include "FtpDeployExecuter.h"

#include <utility>

#include "ParameterText.h"

namespace rtq {

const ExecuterClass& FtpDeployExecuter::FTPDEPLOYEXECUTER() {
    return static_cast<const ExecuterClass&>(ClassRegistry::obtain(
        "FtpDeployExecuter", [] { return ExecuterClass::of<FtpDeployExecuter>("FtpDeployExecuter"); },
        [] { DEPLOYEXECUTER(); }));
}

bool FtpDeployExecuter::verifyMembersForParameter() {
    const std::pair<const MaybeText*, const char*> aRequired[] = {
        {&_HostName, "Attribute name is missing in host node"},
        {&_User, "Attribute user is missing in host node"},
        {&_Password, "Attribute passord is missing in host node"},
    };
    for (const auto& [pMember, cMessage] : aRequired) {
        if (!*pMember) {
            printMessage(cMessage);
            return false;
        }
    }
    if (!ParameterText::canPass(_SourcePath)) {
        printMessage("Source path holds a character that cannot be passed to the tool");
        return false;
    }
    const std::pair<const MaybeText*, const char*> aPassed[] = {
        {&_Path, "path"}, {&_HostName, "name"}, {&_User, "user"}, {&_Password, "password"}, {&_Skip, "skip"},
    };
    for (const auto& [pMember, cAttribute] : aPassed) {
        if (*pMember && !ParameterText::canPass(**pMember)) {
            printMessage(ParameterText::refusal(cAttribute));
            return false;
        }
    }
    return true;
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
