/*
 * Turns the argument list into Options in two passes. The first pass takes each argument apart,
 * finds it in the table aSpecs, checks its form there and lets apply check and store the value.
 * The second pass goes through the table for required options that did not come, with the
 * environment standing in for the password. The first error ends the parse with a message in
 * cError, and options stored before it stay stored. The trust settings from the environment are a
 * separate step, to be called after the parse because it looks at what -cacert left.
 */
#include "cli/OptionParser.h"

#include "base/AsciiText.h"
#include "base/RemotePath.h"

#include <array>
#include <cstddef>

namespace ftpdeploy {

namespace {

// Text options must come with "=", Flag options must come without it.
enum class Kind { Text, Flag };

// One row of the table that parse works from; apply holds what each option does with its value, so
// a new option needs a row here and a branch there.
struct OptionSpec {
    const char* cName;
    Kind nKind;
    bool bRequired;
};

// The first six are the options the FTP executer writes.
constexpr std::array<OptionSpec, 17> aSpecs{{
    {"-source", Kind::Text, true},
    {"-dest", Kind::Text, true},
    {"-Host", Kind::Text, true},
    {"-UserName", Kind::Text, true},
    {"-Password", Kind::Text, true},
    {"-skip:directory", Kind::Text, false},
    {"-parallel", Kind::Text, false},
    {"-whatif", Kind::Flag, false},
    {"-keep", Kind::Flag, false},
    {"-cacert", Kind::Text, false},
    {"-knownhosts", Kind::Text, false},
    {"-identity", Kind::Text, false},
    {"-retrypause", Kind::Text, false},
    {"-lockwait", Kind::Text, false},
    {"-lockage", Kind::Text, false},
    {"-timeout", Kind::Text, false},
    {"-verbose", Kind::Flag, false},
}};

// The upper limit for -parallel and the number its error message shows; the help text spells the
// limit out by itself.
constexpr int nMaxParallel = 16;

// Reads a whole number from nLow to nHigh, both included, and leaves nValue as it was on failure,
// so a default survives. The comparison is unsigned: a negative nLow would turn into a huge number
// and refuse everything, so both limits must be 0 or more.
bool parseNumber(const std::string& cText, int nLow, int nHigh, int& nValue) {
    std::uint64_t nResult = 0;
    if (!AsciiText::parseNumber(cText, nResult) || nResult < static_cast<std::uint64_t>(nLow) ||
        nResult > static_cast<std::uint64_t>(nHigh)) {
        return false;
    }
    nValue = static_cast<int>(nResult);
    return true;
}

// Checks one value and stores it in its field. parse calls this with names it found in aSpecs, and
// once more for a password from the environment, so both sources pass the same checks. On false
// cError is set, and it names the option without its value, which may be secret.
bool apply(const std::string& cName, const std::string& cValue, Options& oOptions,
           std::string& cError) {
    // This comes before the branches so that it covers every option, file names and numbers
    // included.
    if (AsciiText::hasControlCharacter(cValue)) {
        // It would end an FTP command and start another.
        cError = cName + " holds a control character";
        return false;
    }
    if (cName == "-source") {
        // "-source=" passes the check for a value in parse, because the "=" is there, so the empty
        // text has to be caught here.
        if (cValue.empty()) {
            cError = "-source names no folder";
            return false;
        }
        oOptions._Source = cValue;
    } else if (cName == "-dest") {
        // The two messages differ because a path with a leading "/" starts at the root and any
        // other path starts at the login folder. The path is stored as it was given.
        if (RemotePath::climbsAbove(cValue)) {
            cError = cValue.starts_with("/")
                         ? "-dest climbs with .. above the root folder /"
                         : "-dest climbs with .. above the login folder it starts from";
            return false;
        }
        oOptions._Dest = cValue;
    } else if (cName == "-Host") {
        std::string cReason;
        // The address parser supplies the second half of the message in cReason.
        if (!oOptions._Host.parse(cValue, cReason)) {
            cError = "-Host takes " + cReason;
            return false;
        }
    } else if (cName == "-UserName") {
        // The user name and the password may be empty here: the required check in parse asks
        // whether the option came, not whether it holds text.
        oOptions._User = cValue;
    } else if (cName == "-Password") {
        oOptions._Password = cValue;
    } else if (cName == "-skip:directory") {
        // An empty value is accepted and leaves nothing out.
        if (!oOptions._Skip.parse(cValue)) {
            cError = "-skip:directory takes a folder path below the source, without . or ..";
            return false;
        }
    } else if (cName == "-parallel") {
        if (!parseNumber(cValue, 1, nMaxParallel, oOptions._Parallel)) {
            cError = "-parallel takes a number from 1 to " + std::to_string(nMaxParallel);
            return false;
        }
    } else if (cName == "-whatif") {
        // Flags reach this point with an empty cValue, and their presence alone switches them on.
        oOptions._WhatIf = true;
    } else if (cName == "-keep") {
        oOptions._Keep = true;
    } else if (cName == "-verbose") {
        oOptions._Verbose = true;
    } else if (cName == "-cacert") {
        if (cValue.empty()) {
            cError = "-cacert names no file";
            return false;
        }
        oOptions._CaFile = cValue;
    } else if (cName == "-knownhosts") {
        if (cValue.empty()) {
            cError = "-knownhosts names no file";
            return false;
        }
        oOptions._KnownHosts = cValue;
    } else if (cName == "-identity") {
        if (cValue.empty()) {
            cError = "-identity names no file";
            return false;
        }
        oOptions._Identity = cValue;
    } else if (cName == "-retrypause") {
        // Zero is allowed and means no pause; the upper limit is ten minutes.
        if (!parseNumber(cValue, 0, 600000, oOptions._RetryPauseMs)) {
            cError = "-retrypause takes milliseconds, from 0 to 600000";
            return false;
        }
    } else if (cName == "-timeout") {
        // At least 1, as the other time limits are multiples of this unit and the transfer rate is
        // divided by it.
        if (!parseNumber(cValue, 1, 3600, oOptions._TimeoutSeconds)) {
            cError = "-timeout takes seconds, from 1 to 3600";
            return false;
        }
    } else if (cName == "-lockwait") {
        // Zero is allowed here too, while the upper limit is one day.
        if (!parseNumber(cValue, 0, 86400, oOptions._LockWaitSeconds)) {
            cError = "-lockwait takes seconds, from 0 to 86400";
            return false;
        }
    } else if (cName == "-lockage") {
        if (!parseNumber(cValue, 4, 86400, oOptions._LockAgeSeconds)) {
            cError = "-lockage takes seconds, from 4 to 86400";
            return false;
        }
    }
    // A name without a branch also arrives here and counts as success with nothing stored, so a
    // row added to aSpecs alone would be accepted and ignored.
    return true;
}

}  // namespace

// Succeeds only when every argument was understood and each required option has been seen.
// oOptions is filled as the arguments are read, so after a failure it holds a part of them and
// should not be used.
bool OptionParser::parse(const std::vector<std::string>& aArguments, Options& oOptions,
                         std::string& cError, const char* cEnvironmentPassword) {
    // Runs parallel to aSpecs: the same index stands for the same option. It serves both the check
    // for repeats and the check for required options.
    std::array<bool, aSpecs.size()> aSeen{};
    for (std::size_t nPosition = 0; nPosition < aArguments.size(); ++nPosition) {
        const std::string& cArgument = aArguments[nPosition];
        // The message gives the position, counted from 1, instead of the text, since a stray
        // argument can be a piece of a password with a blank in it.
        if (cArgument.empty() || cArgument.front() != '-') {
            cError = "argument " + std::to_string(nPosition + 1) + " is no option";
            return false;
        }
        // Only the first "=" divides name and value, so "-Password=a=b" gives the value "a=b".
        // Without any "=", nEquals is npos and substr takes the whole argument as the name.
        std::size_t nEquals = cArgument.find('=');
        std::string cName = cArgument.substr(0, nEquals);
        bool bHasValue = nEquals != std::string::npos;
        std::string cValue = bHasValue ? cArgument.substr(nEquals + 1) : std::string();

        std::size_t nSpec = 0;
        // The match is exact, upper and lower case included; nSpec ends at aSpecs.size() when no
        // row fits.
        while (nSpec < aSpecs.size() && cName != aSpecs[nSpec].cName) {
            ++nSpec;
        }
        if (nSpec == aSpecs.size()) {
            cError = "unknown option " + cName;
            for (const OptionSpec& oSpec : aSpecs) {
                // A second look that ignores case serves the hint alone: "-host=x" is still
                // refused, but the message adds that the option is written -Host.
                if (AsciiText::sameIgnoringCase(cName, oSpec.cName)) {
                    cError += " (the option is written " + std::string(oSpec.cName) + ")";
                }
            }
            return false;
        }
        const OptionSpec& oSpec = aSpecs[nSpec];
        // A repeat is an error even with the same value, so neither of two values wins silently.
        if (aSeen[nSpec]) {
            cError = "option " + cName + " given twice";
            return false;
        }
        aSeen[nSpec] = true;
        // "-keep=" is refused as well: the "=" counts as a value even with nothing after it.
        if (oSpec.nKind == Kind::Flag && bHasValue) {
            cError = "option " + cName + " takes no value";
            return false;
        }
        // The other way round, "-Password" alone is refused while "-Password=" passes with an
        // empty value.
        if (oSpec.nKind == Kind::Text && !bHasValue) {
            cError = "option " + cName + " needs a value: " + cName + "=...";
            return false;
        }
        if (!apply(cName, cValue, oOptions, cError)) {
            return false;
        }
    }
    // The rows are visited in table order, so with several options missing the message names the
    // one that stands first in aSpecs.
    for (std::size_t nSpec = 0; nSpec < aSpecs.size(); ++nSpec) {
        const std::string cName = aSpecs[nSpec].cName;
        // An option given as "-Password=" has been seen, so its empty value stands and the
        // variable is not used. An empty variable counts as unset and leads to the message about
        // the missing option.
        if (cName == "-Password" && !aSeen[nSpec] && cEnvironmentPassword != nullptr &&
            *cEnvironmentPassword != '\0') {
            // For the password apply can fail on a control character only, so its message, which
            // would name -Password, is replaced by one that names the variable.
            if (!apply(cName, cEnvironmentPassword, oOptions, cError)) {
                cError = std::string(cPasswordVariable) + " holds a control character";
                return false;
            }
            // Marks the option as given, so that the required check right below passes.
            aSeen[nSpec] = true;
        }
        if (aSpecs[nSpec].bRequired && !aSeen[nSpec]) {
            cError = "missing option " + cName;
            if (cName == "-Password") {
                cError += " (or set " + std::string(cPasswordVariable) + ")";
            }
            return false;
        }
    }
    return true;
}

// Fills the trust fields only where the command line left room. Call it after parse: run earlier,
// it would not see -cacert, and parse would later set the file beside a folder taken from the
// environment.
void OptionParser::trustFromEnvironment(Options& oOptions, const char* cCurlBundle,
                                        const char* cCertFile, const char* cCertFolder) {
    // A variable that is set but empty counts as unset.
    auto given = [](const char* cValue) { return cValue != nullptr && *cValue != '\0'; };
    if (!oOptions._CaFile.empty()) {
        return;
    }
    // This return keeps the other two variables out: a bundle named here is used without the
    // folder of cCertFolder.
    if (given(cCurlBundle)) {
        oOptions._CaFile = cCurlBundle;
        return;
    }
    // These two do not exclude each other, so a file and a folder can both be set.
    if (given(cCertFile)) {
        oOptions._CaFile = cCertFile;
    }
    if (given(cCertFolder)) {
        oOptions._CaFolder = cCertFolder;
    }
}

// help puts this line after "Usage: ", so an option added here shows up in both places.
std::string OptionParser::synopsis() {
    return "ftpdeploy -source=FOLDER -dest=PATH -Host=HOST[:PORT] -UserName=USER -Password=PASSWORD"
           " [-skip:directory=FOLDER] [-parallel=N] [-whatif] [-keep] [-cacert=FILE] [-knownhosts=FILE]"
           " [-identity=FILE]"
           " [-retrypause=MS]"
           " [-lockwait=SECONDS] [-lockage=SECONDS] [-timeout=SECONDS] [-verbose]";
}

// The ranges, defaults and exit statuses are plain text here: a change to nMaxParallel, to a limit
// in apply, to a default in Options or to ExitCode must be repeated in this text by hand.
std::string OptionParser::help() {
    return "Usage: " + synopsis() +
           "\n\n"
           "Publishes the folder FOLDER to PATH on the FTP server HOST: over TLS\n"
           "unless HOST allows plain FTP, only files that changed, each under a\n"
           "temporary name until it is complete.\n"
           "\n"
           "Options:\n"
           "  -source=FOLDER          the local folder to publish (required)\n"
           "  -dest=PATH              the remote folder (required; relative to the login\n"
           "                          folder unless it starts with /)\n"
           "  -Host=HOST[:PORT]       the server (required): HOST or ftpes://HOST for\n"
           "                          explicit TLS, port 21; ftps://HOST for implicit\n"
           "                          TLS, port 990; ftp://HOST allows plain FTP when the\n"
           "                          server offers no TLS, as a loopback HOST does;\n"
           "                          sftp://HOST publishes over SFTP, port 22\n"
           "  -UserName=USER          the account (required)\n"
           "  -Password=PASSWORD      its password (required unless FTPDEPLOY_PASSWORD\n"
           "                          holds it; never printed)\n"
           "  -skip:directory=FOLDER  a folder below the source to leave out\n"
           "  -parallel=N             connections at once, 1 to 16 (default 4)\n"
           "  -whatif                 show what would be sent or removed, change nothing\n"
           "  -keep                   remove nothing that left the source\n"
           "  -cacert=FILE            trust the CAs of FILE instead of the system's\n"
           "                          (without it: CURL_CA_BUNDLE, else SSL_CERT_FILE\n"
           "                          and SSL_CERT_DIR, as curl does)\n"
           "  -knownhosts=FILE        SFTP: the known host keys (OpenSSH's known_hosts\n"
           "                          form) instead of ~/.ssh/known_hosts\n"
           "  -identity=FILE          SFTP: the key file to log in with instead of the\n"
           "                          defaults of ~/.ssh\n"
           "  -retrypause=MS          pause before retrying a broken transfer (default 1000)\n"
           "  -lockwait=SECONDS       wait this long for another run's lock on the\n"
           "                          destination (default 60)\n"
           "  -lockage=SECONDS        a lock the server has not seen refreshed for this\n"
           "                          long is left over (default 7200)\n"
           "  -timeout=SECONDS        the unit of every wait on the server (default 30):\n"
           "                          connecting and each reply 2 units, a listing or the\n"
           "                          state file 6; a transfer must average 32 KiB a\n"
           "                          unit once its first unit has passed\n"
           "  -verbose                also show the FTP dialogue, commands and replies,\n"
           "                          the password masked\n"
           "\n"
           "Removal: once every file was sent, a file that left the source is removed\n"
           "only when the state file lists it as published by this tool to this very\n"
           "destination (a copied state file removes nothing), it is not in the skip\n"
           "folder, and its size (and time, where the server lists one) is still the\n"
           "one recorded (a file changed on the server is left, with a line); then the\n"
           "folders the tool created that left the source, once empty. Nothing is\n"
           "removed when a send failed or the state file was unreadable, so a broken\n"
           "run never leaves fewer files than before. A refused removal gives 6.\n"
           "\n"
           "Listings: each folder is listed once, with MLSD where the server has it,\n"
           "else with LIST (the long form of Unix servers and the DOS form, times as\n"
           "precise as the form gives). A file the listing cannot decide (a line it\n"
           "cannot read, a coarse time that does not match) is asked about alone\n"
           "with SIZE and MDTM.\n"
           "\n"
           "SFTP: the server's host key must be in the known hosts file; an unknown or\n"
           "changed key ends the run with 5 before the password is sent, naming the\n"
           "key's type and SHA256 fingerprint. Check the fingerprint with the server's\n"
           "administrator, then add the key to the file with ssh-keyscan.\n"
           "No option accepts an unknown key. The login tries, each on a connection\n"
           "of its own: the agent's keys (SSH_AUTH_SOCK), then ~/.ssh/id_rsa, id_ecdsa,\n"
           "id_ecdsa_sk, id_ed25519, id_ed25519_sk, id_xmss, id_dsa that exist (or\n"
           "only -identity), then the password unless it is empty (-Password= means\n"
           "keys only). FTPDEPLOY_KEY_PASSPHRASE opens an encrypted key. This\n"
           "libssh2 signs RSA keys only with SHA-1, which OpenSSH 8.8 and later\n"
           "refuse: use an Ed25519 or ECDSA key.\n"
           "\n"
           "  -h, --help              show this help and exit\n"
           "  --version               show the version and exit\n"
           "\n"
           "Exit status: 0 published, 2 usage error, 3 the host cannot be reached,\n"
           "4 login refused, 5 TLS failure, no TLS or an SFTP host key not known, 6 a\n"
           "folder or file could not be written, 7 the destination is being published\n"
           "by another run, 130 stopped by SIGINT (Ctrl-C), 143 stopped by SIGTERM.\n";
}

}  // namespace ftpdeploy
