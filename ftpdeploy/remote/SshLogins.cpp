/*
 * Sorts the ways of logging in over SSH into those worth an attempt and those passed over with a
 * reason, then words the result for the user. The constructor fills both lists once, from the
 * agent, the parsed key files and two flags. offered() compares a login with the server's list of
 * methods, explain() turns the log lines of a failed attempt into one sentence, and report() joins
 * such sentences with the reasons kept for the rest. Nothing here connects: the verdicts rest on
 * text matched in the messages.
 */
#include "remote/SshLogins.h"

#include <filesystem>
#include <system_error>

#include "platform/LocalPath.h"

namespace ftpdeploy {

namespace {

const char* const cRsaAdvice =
    "; an RSA key is signed only with ssh-rsa (SHA-1) by this libssh2, which OpenSSH 8.8 and"
    " later refuse by default: use an Ed25519 or ECDSA key (ssh-keygen -t ed25519)";

// The separator goes in only once there is text before it, so {"a", "b"} with "; " gives "a; b"
// and an empty list gives "".
std::string joined(const std::vector<std::string>& aParts, const std::string& cBetween) {
    std::string cText;
    for (const std::string& cPart : aParts) {
        cText += (cText.empty() ? "" : cBetween) + cPart;
    }
    return cText;
}

// Takes the first line that holds the text. pRest gets what follows it there, and stays as it was
// when no line matches.
bool heard(const std::vector<std::string>& aLines, const std::string& cText, std::string* pRest) {
    for (const std::string& cLine : aLines) {
        std::size_t nAt = cLine.find(cText);
        if (nAt != std::string::npos) {
            if (pRest != nullptr) {
                *pRest = cLine.substr(nAt + cText.size());
            }
            return true;
        }
    }
    return false;
}

// libssh2 can sign with these; security keys and XMSS it cannot use.
bool usable(const std::string& cType) {
    // An empty type passes, since the file's form did not tell it and libssh2 may still read the
    // key. The prefix covers each ECDSA curve, while security key types begin with "sk-" and so
    // fail.
    return cType.empty() || cType == "ssh-rsa" || cType == "ssh-dss" || cType == "ssh-ed25519" ||
           cType.starts_with("ecdsa");
}

}  // namespace

SshLogins::SshLogins(SshAgent oAgent, const std::vector<SshKeyFile>& aKeys, bool bPassphrase,
                     bool bPassword)
    : _Agent(std::move(oAgent)) {
    // One attempt stands for all the agent's keys.
    if (_Agent._Usable) {
        SshLogin oLogin;
        oLogin._Agent = true;
        _Attempts.push_back(oLogin);
    } else if (!_Agent._Name.empty()) {
        _NotTried.push_back(_Agent._Name + ": " + _Agent._Problem);
    } else {
        _NotTried.push_back("no agent (SSH_AUTH_SOCK is not set)");
    }
    for (const SshKeyFile& oKey : aKeys) {
        // The order matters: a file with a problem is named by its path alone, as its type and
        // encryption mean nothing then.
        if (!oKey.problem().empty()) {
            _NotTried.push_back(oKey.path() + " " + oKey.problem());
        } else if (!usable(oKey.type())) {
            _NotTried.push_back(oKey.label() + ": a key type libssh2 cannot use");
        } else if (oKey.encrypted() && !bPassphrase) {
            _NotTried.push_back(oKey.label() +
                                ": encrypted, and FTPDEPLOY_KEY_PASSPHRASE is not set");
        } else {
            SshLogin oLogin;
            oLogin._Key = oKey;
            _Attempts.push_back(oLogin);
        }
    }
    if (bPassword) {
        SshLogin oLogin;
        oLogin._Password = true;
        _Attempts.push_back(oLogin);
    } else {
        _NotTried.push_back("no password (it is empty: keys only)");
    }
}

std::vector<SshKeyFile> SshLogins::defaultKeys(const std::string& cFolder) {
    std::vector<SshKeyFile> aKeys;
    for (const std::string& cName : SshKeyFile::defaultNames()) {
        std::filesystem::path oPath = LocalPath::of(cFolder) / cName;
        // With the error code, exists() does not throw: a folder that cannot be looked into counts
        // as holding no key. A file that exists but cannot be read is still added, and the
        // constructor then records its problem.
        std::error_code oError;
        if (std::filesystem::exists(oPath, oError)) {
            aKeys.push_back(SshKeyFile::read(LocalPath::text(oPath)));
        }
    }
    return aKeys;
}

bool SshLogins::offered(const SshLogin& oLogin, const std::string& cMethods) {
    if (cMethods.empty()) {
        return true;
    }
    // The agent and key files both need "publickey". A server that lists only
    // "keyboard-interactive" takes none of the three.
    return cMethods.find(oLogin._Password ? "password" : "publickey") != std::string::npos;
}

std::string SshLogins::typesOfAgent() const {
    return _Agent._Types.empty() ? std::string() : " (" + joined(_Agent._Types, ", ") + ")";
}

std::string SshLogins::explain(const SshLogin& oLogin, const std::vector<std::string>& aLines,
                               const std::string& cMethods) const {
    // Asked first, so that a login the server does not take is not reported as a refused key or
    // password.
    if (!offered(oLogin, cMethods)) {
        return std::string(oLogin._Password ? "the password" : oLogin._Agent ? _Agent._Name
                                                                             : oLogin._Key.label()) +
               ": not tried, the server takes only " + cMethods;
    }
    if (oLogin._Agent) {
        std::string cText = _Agent._Name + typesOfAgent();
        if (heard(aLines, "Failure connecting to agent", nullptr)) {
            return cText + ": libssh2 cannot connect to it";
        }
        if (heard(aLines, "Failure requesting identities", nullptr)) {
            return cText + ": libssh2 cannot list its keys";
        }
        bool bRsa = false;
        for (const std::string& cType : _Agent._Types) {
            bRsa = bRsa || cType == "ssh-rsa";
        }
        // One RSA key among the agent's is enough for the advice, as that key may be the one that
        // should have worked.
        return cText + ": the server accepted none of its keys" + (bRsa ? cRsaAdvice : "");
    }
    if (oLogin._Password) {
        return "the password: refused";
    }
    // Stays empty when no line has the message. The searches below then find nothing, and the key
    // counts as refused by the server.
    std::string cWhy;
    heard(aLines, "SSH public key authentication failed: ", &cWhy);
    const SshKeyFile& oKey = oLogin._Key;
    // These messages tell of a failure on this side, before the server judged the key. For an
    // encrypted key the passphrase is blamed, else the file itself.
    if (cWhy.find("Unable to extract public key") != std::string::npos ||
        cWhy.find("passphrase") != std::string::npos ||
        cWhy.find("Unable to open") != std::string::npos) {
        if (oKey.encrypted()) {
            return oKey.label() + ": FTPDEPLOY_KEY_PASSPHRASE does not open it";
        }
        return oKey.label() + ": libssh2 cannot read it (" + cWhy + ")";
    }
    return oKey.label() + ": refused by the server" + (oKey.rsa() ? cRsaAdvice : "");
}

std::string SshLogins::report(const std::vector<std::string>& aExplained) const {
    // With two explanations and one skipped login the text reads "tried A; B; not tried: C".
    std::string cText = aExplained.empty() ? "no way to log in was left to try"
                                           : "tried " + joined(aExplained, "; ");
    return cText + (_NotTried.empty() ? std::string() : "; not tried: " + joined(_NotTried, "; "));
}

}  // namespace ftpdeploy
