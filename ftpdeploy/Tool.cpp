/*
 * Takes the arguments to an exit status in fixed steps: usage or help, options, environment,
 * libcurl, then one Deployment. A step that fails writes an error line and returns its own status,
 * so later steps can rely on complete options and a started libcurl.
 */
#include "Tool.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

#include "Console.h"
#include "Deployment.h"
#include "ExitCode.h"
#include "OptionParser.h"

namespace ftpdeploy {

int Tool::run(const std::vector<std::string>& aArguments) {
    Console oConsole(stdout, stderr);
    Options oOptions;
    std::string cError;
    if (aArguments.empty()) {
        oConsole.error("usage: " + OptionParser::synopsis());
        return UsageError;
    }
    // These count only as the sole argument; beside others they go to the parser like any option.
    if (aArguments.size() == 1 &&
        (aArguments[0] == "--help" || aArguments[0] == "-h" || aArguments[0] == "--version")) {
        const std::string cText = aArguments[0] == "--version" ? "ftpdeploy " RTQ_VERSION "\n"
                                                               : OptionParser::help();
        std::fputs(cText.c_str(), stdout);
        return Published;
    }
    if (!OptionParser::parse(aArguments, oOptions, cError,
                             std::getenv(OptionParser::cPasswordVariable))) {
        oConsole.error("ftpdeploy: " + cError);
        return UsageError;
    }
    OptionParser::trustFromEnvironment(oOptions, std::getenv("CURL_CA_BUNDLE"),
                                       std::getenv("SSL_CERT_FILE"), std::getenv("SSL_CERT_DIR"));
    // getenv gives null for an unset variable, and the passphrase then stays as the parser left
    // it.
    if (const char* cPassphrase = std::getenv(OptionParser::cPassphraseVariable)) {
        oOptions._Passphrase = cPassphrase;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        oConsole.error("ftpdeploy: libcurl cannot start");
        return Unreachable;
    }
    // The inner block destroys the Deployment before curl_global_cleanup(), which must come after
    // the last use of libcurl.
    int nCode = Published;
    {
        Deployment oDeployment(oOptions, oConsole);
        nCode = oDeployment.run();
    }
    curl_global_cleanup();
    return nCode;
}

}  // namespace ftpdeploy
