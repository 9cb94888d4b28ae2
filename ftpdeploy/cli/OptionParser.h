#pragma once

#include <string>
#include <vector>

#include "cli/Options.h"

namespace ftpdeploy {

// Reads the arguments that follow the program name. Messages name an option
// but never repeat a value: a mistyped option may carry the password.
class OptionParser {
public:
    // The variable that stands in for a -Password that is not given.
    static constexpr const char* cPasswordVariable = "FTPDEPLOY_PASSWORD";
    // The passphrase of SFTP key files.
    static constexpr const char* cPassphraseVariable = "FTPDEPLOY_KEY_PASSPHRASE";

    // False with cError set for an unknown, repeated or malformed option,
    // a missing required one or an argument that is no option.
    // cEnvironmentPassword: the value of cPasswordVariable, NULL when unset;
    // it counts only when -Password is absent and it is not empty.
    static bool parse(const std::vector<std::string>& aArguments, Options& oOptions,
                      std::string& cError, const char* cEnvironmentPassword = nullptr);

    // Without -cacert, the CAs that curl's own variables name: CURL_CA_BUNDLE,
    // else SSL_CERT_FILE and SSL_CERT_DIR (NULL when unset).
    static void trustFromEnvironment(Options& oOptions, const char* cCurlBundle,
                                     const char* cCertFile, const char* cCertFolder);

    // One line with every option, for the usage message.
    static std::string synopsis();

    // What --help shows: the usage, every option and the exit statuses.
    static std::string help();
};

}  // namespace ftpdeploy
