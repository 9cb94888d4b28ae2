/*
 * Runs the tool from split arguments to exit status. Help and version are answered first, without
 * options or libcurl; then the arguments are parsed, the environment fills in secrets and trust
 * settings, and a Run does the work between libcurl's start and cleanup. Each early return comes
 * before libcurl has started, so none of them owes a cleanup.
 */
#include "app/Program.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

#include "app/Run.h"
#include "base/Console.h"
#include "cli/ExitCode.h"
#include "cli/OptionParser.h"
#include "platform/ThisProcess.h"

namespace ftpdeploy {

int Program::run(const std::vector<std::string>& aArguments) {
    Console oConsole(stdout, stderr);
    Options oOptions;
    std::string cError;
    if (aArguments.empty()) {
        oConsole.error("usage: " + OptionParser::synopsis());
        return UsageError;
    }
    if (aArguments.size() == 1 &&
        (aArguments[0] == "--help" || aArguments[0] == "-h" || aArguments[0] == "--version")) {
        // RTQ_VERSION has to be a string literal, since the compiler joins it to the literals on
        // both sides.
        const std::string cText = aArguments[0] == "--version" ? "ftpdeploy " RTQ_VERSION "\n"
                                                               : OptionParser::help();
        std::fputs(cText.c_str(), stdout);
        return Published;
    }
    // The optional is kept in a variable because parse() gets a pointer into its string; null
    // tells an unset variable from an empty one.
    const std::optional<std::string> cPassword = ThisProcess::variable(OptionParser::cPasswordVariable);
    if (!OptionParser::parse(aArguments, oOptions, cError,
                             cPassword ? cPassword->c_str() : nullptr)) {
        oConsole.error("ftpdeploy: " + cError);
        return UsageError;
    }
    // Read as the password is: on Windows from the wide environment, as UTF-8.
    const std::optional<std::string> cCurlBundle = ThisProcess::variable("CURL_CA_BUNDLE");
    // These too must stay alive until trustFromEnvironment() has returned, as it is given their
    // c_str().
    const std::optional<std::string> cCertFile = ThisProcess::variable("SSL_CERT_FILE");
    const std::optional<std::string> cCertFolder = ThisProcess::variable("SSL_CERT_DIR");
    OptionParser::trustFromEnvironment(oOptions, cCurlBundle ? cCurlBundle->c_str() : nullptr,
                                       cCertFile ? cCertFile->c_str() : nullptr,
                                       cCertFolder ? cCertFolder->c_str() : nullptr);
    if (const std::optional<std::string> cPassphrase =
            ThisProcess::variable(OptionParser::cPassphraseVariable)) {
        oOptions._Passphrase = *cPassphrase;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        oConsole.error("ftpdeploy: libcurl cannot start");
        return Unreachable;
    }
    // The Run goes out of scope before the cleanup, so whatever it holds of libcurl is released
    // while the library is still up.
    int nCode = Published;
    {
        Run oDeployment(oOptions, oConsole);
        nCode = oDeployment.run();
    }
    curl_global_cleanup();
    return nCode;
}

}  // namespace ftpdeploy
