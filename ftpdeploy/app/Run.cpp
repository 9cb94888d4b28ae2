/*
 * Carries one publication from options to exit status. The constructor chooses the transport by
 * the host's scheme and gives it its settings; run() then scans the source, logs in, publishes and
 * reports. connect() fills in the base folder and the pool of connections, which the reporter and
 * the publication need, so it has to succeed before they are made. Problems in the source do not
 * stop the run: they are kept aside and join the counts at the end. Those failures are never
 * cleared, so an object serves for one run().
 */
#include "app/Run.h"

#include <algorithm>

#include "base/RemotePath.h"
#include "base/RunId.h"
#include "cli/ExitCode.h"
#include "names/ReservedNames.h"
#include "plan/StateFile.h"
#include "platform/LocalPath.h"
#include "platform/StopSignal.h"
#include "platform/ThisProcess.h"
#include "remote/CurlFiles.h"
#include "remote/FtpRanges.h"
#include "remote/FtpTransport.h"
#include "remote/SftpRanges.h"
#include "remote/SftpTransport.h"
#include "run/DestinationLock.h"
#include "run/Reporter.h"

namespace ftpdeploy {

namespace {

constexpr int nAgentSeconds = 5;

}  // namespace

// The options and the console are kept by reference and must outlive the Run. _Replace is given
// _Names, so _Names has to stay declared before it: members are built in the order of their
// declaration, not of this list.
Run::Run(const Options& oOptions, Console& oConsole)
    : _Options(oOptions),
      _Console(oConsole),
      _Retry(oOptions._RetryPauseMs, oConsole),
      _Names(RunId::make()),
      _Replace(_Names, oConsole) {
    ConnectionSettings oSettings;
    oSettings._Host = oOptions._Host;
    oSettings._User = oOptions._User;
    oSettings._Password = oOptions._Password;
    oSettings._CaFile = oOptions._CaFile;
    CurlFiles::caBundle(oOptions._CaFile, oSettings._CaBundle);
    oSettings._CaFolder = oOptions._CaFolder;
    // The callbacks capture this, so they may be called only while the Run exists; the transport
    // that gets them is its member.
    oSettings._Note = [this](const std::string& cNote) { _Console.line(cNote); };
    if (oOptions._Verbose) {
        oSettings._Dialogue = [this](const std::string& cLine) { _Console.line(cLine); };
    }
    oSettings._TimeoutSeconds = oOptions._TimeoutSeconds;
    if (oOptions._Host.ssh()) {
        SftpSettings oSftp;
        // This is a copy: a connection setting made in oSettings after this line would not reach
        // SFTP.
        oSftp._Connection = oSettings;
        oSftp._KnownHosts =
            oOptions._KnownHosts.empty() ? SftpTransport::userKnownHosts() : oOptions._KnownHosts;
        // A known_hosts file that libssh2 cannot be given (CurlFiles), told at connect.
        std::string cKnownHostsError;
        CurlFiles::knownHostsName(oSftp._KnownHosts, oSftp._KnownHostsName, cKnownHostsError);
        oSftp._Passphrase = oOptions._Passphrase;
        // Large files go in ranges over the connections -parallel leaves.
        oSftp._Budget = std::make_shared<ConnectionBudget>(oOptions._Parallel);
        oSftp._RangesFrom = SftpRanges::from(ThisProcess::variable(SftpRanges::cFromVariable));
        std::vector<SshKeyFile> aKeys;
        // A named identity replaces the default keys rather than adding to them. With neither an
        // identity nor a home folder the list stays empty, leaving the agent and the password.
        if (!oOptions._Identity.empty()) {
            aKeys.push_back(SshKeyFile::read(oOptions._Identity));
        } else if (!ThisProcess::homeFolder().empty()) {
            aKeys = SshLogins::defaultKeys(
                LocalPath::text(LocalPath::of(ThisProcess::homeFolder()) / ".ssh"));
        }
        // An agent that does not answer within a few seconds is not waited for.
        oSftp._Logins = std::make_shared<SshLogins>(
            SshAgent::find(std::min(oOptions._TimeoutSeconds, nAgentSeconds)), aKeys,
            !oOptions._Passphrase.empty(), !oOptions._Password.empty());
        _Transport = std::make_unique<SftpTransport>(oSftp, oOptions._Identity, cKnownHostsError);
    } else {
        // Large files go in ranges over the connections -parallel leaves.
        oSettings._Budget = std::make_shared<ConnectionBudget>(oOptions._Parallel);
        oSettings._RangesFrom = FtpRanges::from(ThisProcess::variable(FtpRanges::cFromVariable));
        _Transport = std::make_unique<FtpTransport>(oSettings, oConsole);
    }
}

int Run::run() {
    // The steady clock keeps the duration right even when the system time is changed during the
    // run.
    _Start = std::chrono::steady_clock::now();
    _Console.line("ftpdeploy: publishing " + _Options._Source + " to " +
                  _Options._Host.display() + " as " + _Options._User);
    std::string cError;
    // The scan comes before the login, so a source that cannot be read ends the run without a
    // connection.
    if (!_Tree.scan(LocalPath::of(_Options._Source), _Options._Skip, cError)) {
        _Console.error("ftpdeploy: " + cError);
        return UsageError;
    }
    // Single problems are shown now but counted only in finish(); the rest of the tree is still
    // published.
    for (const std::string& cProblem : _Tree.problems()) {
        _Console.error("error: " + cProblem);
        _SourceFailures.push_back(Failure::Local);
    }
    for (const std::string& cNote : _Tree.notes()) {
        _Console.line("note: " + cNote);
    }
    for (const std::string& cSkipped : _Tree.skipped()) {
        _Console.line("skipped folder " + cSkipped + "/ (-skip:directory)");
    }
    // A folder to skip that was not found is worth a note, as it may be mistyped, but no failure.
    if (!_Options._Skip.empty() && _Tree.skipped().empty()) {
        _Console.line("note: no folder " + _Options._Skip.path() + " below the source to skip");
    }
    int nCode = connect();
    if (nCode != Published) {
        return nCode;
    }
    // where() includes _Base, which connect() has just set; before that it would name the host
    // alone.
    _Reporter = std::make_unique<Reporter>(_Console, _Options._Host.display(), where(),
                                           _Options._WhatIf);
    // The publication is given references to the reporter and the pool. It is declared after both,
    // so it is also destroyed before them.
    _Publication = std::make_unique<Publication>(_Options, _Console, *_Reporter, _Tree, *_Pool,
                                                 _Names, _Base, where());
    _Publication->run();
    return finish();
}

std::string Run::where() const {
    return _Options._Host.display() + " " + _Base;
}

// Each kind of failure gets its own line and status; those without a case of their own count as an
// unreachable server. The advice on trusting a CA is added only for an untrusted certificate,
// since it would not help with other TLS failures.
int Run::refused(const Outcome& oOutcome) {
    switch (oOutcome.failure()) {
    case Failure::Login:
        _Console.error("ftpdeploy: " + _Options._Host.display() + " refused the login of " +
                       _Options._User + ": " + oOutcome.message());
        return LoginRefused;
    case Failure::NoTls:
        _Console.error("ftpdeploy: TLS failure with " + _Options._Host.display() +
                       ": the server offers no TLS: " + oOutcome.message() +
                       "; nothing was sent. To allow plain FTP, give the host as ftp://" +
                       _Options._Host.display());
        return TlsFailure;
    case Failure::Tls:
        _Console.error("ftpdeploy: " + _Transport->trustFailure() + _Options._Host.display() + ": " + oOutcome.message() +
                       (oOutcome.untrustedCertificate()
                            ? "; to trust the CA that signed it, name its certificate (PEM) with the"
                              " host's cacert attribute in the platform file, with -cacert=FILE,"
                              " or with SSL_CERT_FILE"
                            : ""));
        return TlsFailure;
    default:
        _Console.error("ftpdeploy: cannot reach " + _Options._Host.display() + ": " +
                       oOutcome.message());
        return Unreachable;
    }
}

int Run::connect() {
    // Asked before open(), so that settings the transport cannot work with end as a usage error,
    // not as a failed connection.
    std::string cUnusable = _Transport->unusable();
    if (!cUnusable.empty()) {
        _Console.error("ftpdeploy: " + cUnusable);
        return UsageError;
    }
    Outcome oOutcome = _Transport->open();
    if (!oOutcome.ok()) {
        return refused(oOutcome);
    }
    std::string cSecured = _Transport->securedLine();
    if (!cSecured.empty()) {
        _Console.line(cSecured);
    }
    // The destination is resolved against the entry path, which is asked for only after the login.
    _Base = RemotePath::resolve(_Transport->entryPath(), _Options._Dest);
    SiteSettings oSites;
    // These are pointers to members declared before _Pool, so they outlive the sites that the pool
    // holds.
    oSites._Retry = &_Retry;
    oSites._Replace = &_Replace;
    oSites._Names = &_Names;
    oSites._Base = _Base;
    oSites._Lists = _Transport->lists();
    oSites._ListsOne = oSites._Lists && _Transport->listsOne();
    // Where the listings give exact times, the server's own times (read back
    // once a folder is sent) save setting each file's.
    oSites._SetsTimes = _Transport->setsTimes() && !oSites._Lists;
    // The retry lines name the run's own files as its other lines do.
    std::string cLock = "the lock " + RemotePath::join(_Base, ReservedNames::lock());
    oSites._Labels = {{ReservedNames::stateFile(), "the state file"},
                      {ReservedNames::lock(), cLock},
                      {ReservedNames::lock() + "/owner", cLock}};
    // Exact listings take precedence: with both abilities _SetsTimes is already false here, and
    // the second line is written. Only the first case does without a state file.
    if (oSites._SetsTimes) {
        _Console.line("the server sets file times (" + _Transport->timesCommand() +
                      "): unchanged files are known by size and time");
    } else if (oSites._Lists) {
        _Console.line("the server lists exact times (MLSD): its sizes and times are kept in " +
                      RemotePath::join(_Base, ReservedNames::stateFile()));
    } else {
        _Console.line("the server cannot set file times: sizes and times are kept in " +
                      RemotePath::join(_Base, ReservedNames::stateFile()));
    }
    // oSites is captured by value because the pool keeps this function after connect() has
    // returned.
    auto fnSite = [this, oSites] { return _Transport->site(oSites); };
    // The first site is made here; the pool gets the function to make others and the limit from
    // -parallel.
    _Pool = std::make_unique<SitePool>(fnSite(), _Options._Parallel, fnSite, _Console);
    return Published;
}

int Run::finish() {
    // After a stop signal a held lock is not reported as such: the run takes the normal way below,
    // where the signal is passed on to the reporter.
    if (_Publication->lockHeld() && StopSignal::received() == 0) {
        _Console.error("ftpdeploy: the destination is being published by another run: " + where() +
                       " is locked by " + _Publication->lockHolder() + "; nothing was sent");
        // A problem of the source, found before, still counts.
        return _SourceFailures.empty() ? DestinationLocked : WriteFailure;
    }
    Reporter& oReporter = *_Reporter;
    _Publication->report();
    RunCounts oCounts = _Publication->counts();
    // Source failures enter twice, as a number and by kind: two problems add 2 to _Other and make
    // two calls of count().
    oCounts._Other += _SourceFailures.size();
    for (Failure nFailure : _SourceFailures) {
        oReporter.count(nFailure);
    }
    double nSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - _Start).count();
    return oReporter.finish(oCounts, nSeconds, StopSignal::received());
}

}  // namespace ftpdeploy
