"""Real FTP servers on loopback for the ftpdeploy tests, and running the tool.

Each server gets its own temporary folder, a free port and an account of its
own, and is torn down afterwards. A server that cannot start fails the test.
"""
import grp
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
# A blank, which the runner passes inside one argument, and characters URLs escape.
PASSWORD = "Pw 7!x%q#"


def tool():
    path = os.environ.get("FTPDEPLOY", "")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("FTPDEPLOY must name the built ftpdeploy program, not %r" % path)
    return path


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PortTaken(RuntimeError):
    """Another process took the free port before the server could bind it."""


def wait_until_ready(process, log, timeout=15):
    """Until a server of the tests' own says "ready" (it does once it listens)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if "ready" in read(log).splitlines():
            return
        if process.poll() is not None:
            text = read(log)
            if "Address already in use" in text:
                raise PortTaken(text)
            raise RuntimeError("the server ended with %s:\n%s" % (process.returncode, text))
        time.sleep(0.02)
    raise RuntimeError("the server did not say it was ready:\n%s" % read(log))


def start_on_free_port(start, attempts=3):
    """start(port) starts a server that says "ready" once it listens; between
    free_port() and its bind another test may take the port, so that is
    tried again on another one. Returns the port."""
    for attempt in range(attempts):
        port = free_port()
        try:
            start(port)
            return port
        except PortTaken:
            if attempt == attempts - 1:
                raise


def wait_for_port(port, process, log, timeout=15, address="127.0.0.1", namespace=None,
                  greeting=True):
    """Until the server accepts a connection (and greets, unless it speaks
    TLS first); from inside the namespace when it runs in one."""
    if namespace is not None:
        namespace.wait_for_port(address, port, process, log, timeout, greeting)
        return
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("the server ended with %s:\n%s" % (process.returncode, read(log)))
        try:
            with socket.create_connection((address, port), timeout=1) as conn:
                if greeting:
                    conn.recv(64)
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the server did not listen on %d:\n%s" % (port, read(log)))


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as stream:
            return stream.read()
    except OSError:
        return ""


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def end_process(process):
    """Terminates a server process and waits for it, killing it after 10 s."""
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Certificates:
    """A CA of the test's own, a server certificate it signed for 127.0.0.1
    and the further addresses (or host names) given, and a second CA that
    signed nothing the servers use."""

    def __init__(self, folder, addresses=()):
        self.folder = folder
        self.ca = self._authority("ca")
        self.other_ca = self._authority("other-ca")
        self.key = os.path.join(folder, "server.key")
        self.cert = os.path.join(folder, "server.pem")
        request = os.path.join(folder, "server.csr")
        extensions = os.path.join(folder, "server.ext")
        names = ",".join(("DNS:" if re.search("[a-z]", address) else "IP:") + address
                         for address in ("127.0.0.1",) + tuple(addresses))
        with open(extensions, "w") as stream:
            stream.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\n" % names)
        run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
             "-out", request, "-subj", "/CN=127.0.0.1"])
        run(["openssl", "x509", "-req", "-in", request, "-CA", self.ca,
             "-CAkey", self.ca.replace(".pem", ".key"), "-CAcreateserial", "-days", "2",
             "-extfile", extensions, "-out", self.cert])
        os.chmod(self.key, 0o600)

    def _authority(self, name):
        key = os.path.join(self.folder, name + ".key")
        cert = os.path.join(self.folder, name + ".pem")
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
             "-out", cert, "-days", "2", "-subj", "/CN=ftpdeploy test " + name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        return cert


def child_processes(parent):
    """The ids of the processes whose parent is parent."""
    children = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            # The fields after the command's closing parenthesis: state, then the parent.
            fields = read("/proc/%s/stat" % name).rpartition(")")[2].split()
            if len(fields) > 1 and fields[1] == str(parent):
                children.append(int(name))
    return children


class Server:
    """What both servers offer the tests."""

    name = ""
    # Whether a published file keeps the source's time on the server. Over FTP
    # only where MFMT is offered without MLSD: with MLSD, the tool records the
    # server's own times from the listings instead.
    sets_times = False
    port = 0
    root = ""
    user = ""
    log = ""

    def host(self):
        return "127.0.0.1:%d" % self.port

    def remote(self, *parts):
        """The local path of a file or folder on the server."""
        return os.path.join(self.root, *parts)

    def logins(self):
        raise NotImplementedError

    def uploads(self):
        raise NotImplementedError

    def wait_for_sessions_to_end(self, timeout=15):
        """Until the server has no session process left: one of a run that
        just ended, or was killed, still counts against a limit per address."""
        deadline = time.monotonic() + timeout
        while child_processes(self.process.pid) and time.monotonic() < deadline:
            time.sleep(0.02)


class Pyftpdlib(Server):
    """pyftpdlib, plain FTP (its FTPS data connections break with Debian's
    libcurl). Offers MLSD and MFMT."""

    name = "pyftpdlib"

    def __init__(self, folder, read_only=(), max_connections=0, drop=None, stall=None,
                 arguments=(), user="deployer", password=PASSWORD):
        self.folder = folder
        self.root = os.path.join(folder, "root")
        os.makedirs(self.root)
        self.user = user
        self.log = os.path.join(folder, "pyftpdlib.log")
        self.output = os.path.join(folder, "pyftpdlib.out")
        command = ["--root", self.root, "--user", self.user, "--log", self.log]
        for path in read_only:
            command += ["--read-only", path]
        if max_connections:
            command += ["--max-connections", str(max_connections)]
        if drop:
            name, count, after = drop
            command += ["--drop-name", name, "--drop-count", str(count),
                        "--drop-after", str(after)]
        if stall:
            name, seconds, after = (tuple(stall) + (0,))[:3]
            command += ["--stall-name", name, "--stall-seconds", str(seconds),
                        "--stall-after", str(after)]
        # Further switches of pyftpd_server.py, as they are written there.
        command += list(arguments)
        environment = dict(os.environ, FTP_TEST_PASSWORD=password)

        def start(port):
            with open(self.output, "w") as output:
                self.process = subprocess.Popen(
                    [PYTHON, os.path.join(HERE, "pyftpd_server.py"), "--port", str(port)] + command,
                    stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                    env=environment)
            try:
                wait_until_ready(self.process, self.output)
                wait_for_port(port, self.process, self.output)
            except Exception:
                self.stop()
                raise

        self.port = start_on_free_port(start)

    def stop(self):
        end_process(self.process)

    def logins(self):
        return len(re.findall(r"USER '[^']*' logged in", read(self.log)))

    def uploads(self):
        # The lock's owner file is no upload of the site.
        return len(re.findall(r"STOR (?!.*\.ftpdeploy-lock/).* completed=1", read(self.log)))


def set_password(user, home):
    """The tests' password for a local account the test made, and its home folder its own."""
    subprocess.run(["chpasswd"], input="%s:%s\n" % (user, PASSWORD), text=True, check=True,
                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    shutil.chown(home, user, user)


def remove_account(user):
    """Removes a local account the test made, and its group."""
    # The account's session processes end with their clients; wait for them.
    for attempt in range(30):
        force = ["--force"] if attempt == 29 else []
        done = subprocess.run(["userdel"] + force + [user], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode in (0, 6):
            break
        time.sleep(0.1)
    try:
        grp.getgrnam(user)
        subprocess.run(["groupdel", user], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except KeyError:
        pass


class Vsftpd(Server):
    """vsftpd with explicit FTPS from the test's certificate and a local
    account the test creates (CI runs as root). Offers SIZE and MDTM but
    neither MLSD nor MFMT."""

    name = "vsftpd"
    sets_times = False

    def __init__(self, folder, certificates, force_tls=True, max_per_ip=0, address="127.0.0.1",
                 namespace=None, implicit_tls=False, tls=True, relayed=False,
                 protocol_log=False, lock_uploads=True, max_rate=0):
        if os.geteuid() != 0:
            raise RuntimeError("the vsftpd tests create an account and must run as root")
        if not shutil.which("vsftpd") and not os.path.exists("/usr/sbin/vsftpd"):
            raise RuntimeError("vsftpd is not installed: bash scripts/install-deps.sh ftp")
        self.folder = folder
        self.address = address
        self.namespace = namespace
        self.implicit_tls = implicit_tls
        self.tls = tls
        self.relayed = relayed
        # Every command and reply in the log, each with its session's pid.
        self.protocol_log = protocol_log
        # vsftpd's default: each upload holds a write lock on its file.
        self.lock_uploads = lock_uploads
        # Bytes a second each session moves at most; 0: no limit.
        self.max_rate = max_rate
        os.chmod(folder, 0o755)
        self.user = "ftpd%06d" % random.randrange(10 ** 6)
        self.root = os.path.join(folder, "home")
        os.makedirs(self.root)
        empty = os.path.join(folder, "empty")
        os.makedirs(empty)
        run(["useradd", "--no-create-home", "--home-dir", self.root, "--shell", "/bin/sh",
             "--user-group", self.user])
        self._created_user = True
        try:
            set_password(self.user, self.root)
            self.log = os.path.join(folder, "vsftpd.log")
            self.output = os.path.join(folder, "vsftpd.out")
            self._start(certificates, force_tls, max_per_ip, empty)
        except Exception:
            self.stop()
            raise

    def _start(self, certificates, force_tls, max_per_ip, empty):
        for attempt in range(3):
            self.port = free_port()
            passive = random.randrange(20000, 30000, 100)
            config = os.path.join(self.folder, "vsftpd.conf")
            settings = {
                "listen": "YES", "listen_ipv6": "NO", "listen_address": self.address,
                "listen_port": self.port, "background": "NO", "anonymous_enable": "NO",
                "local_enable": "YES", "write_enable": "YES", "local_umask": "022",
                "pasv_enable": "YES", "pasv_min_port": passive, "pasv_max_port": passive + 49,
                "pasv_address": self.address, "seccomp_sandbox": "NO", "isolate": "NO",
                "isolate_network": "NO", "secure_chroot_dir": empty,
                "pam_service_name": "vsftpd", "xferlog_enable": "YES",
                "vsftpd_log_file": self.log,
                "log_ftp_protocol": "YES" if self.protocol_log else "NO",
                "lock_upload_files": "YES" if self.lock_uploads else "NO",
                "local_max_rate": self.max_rate,
                "dual_log_enable": "NO", "syslog_enable": "NO",
                "ssl_enable": "YES" if self.tls else "NO",
                "implicit_ssl": "YES" if self.implicit_tls else "NO",
                "rsa_cert_file": certificates.cert,
                "rsa_private_key_file": certificates.key, "allow_anon_ssl": "NO",
                "force_local_logins_ssl": "YES" if force_tls else "NO",
                "force_local_data_ssl": "YES" if force_tls else "NO",
                "max_per_ip": max_per_ip,
                # Behind a relay the data connections come from another address.
                "pasv_promiscuous": "YES" if self.relayed else "NO",
            }
            with open(config, "w") as stream:
                for key, value in settings.items():
                    stream.write("%s=%s\n" % (key, value))
            command = ["vsftpd", config]
            if self.namespace is not None:
                command = self.namespace.server_command(command)
            with open(self.output, "w") as output:
                self.process = subprocess.Popen(command, stdout=output,
                                                stderr=subprocess.STDOUT,
                                                stdin=subprocess.DEVNULL)
            try:
                wait_for_port(self.port, self.process, self.output, address=self.address,
                              namespace=self.namespace, greeting=not self.implicit_tls)
                return
            except RuntimeError:
                self.process.kill()
                self.process.wait()
                if attempt == 2:
                    raise

    def stop(self):
        end_process(getattr(self, "process", None))
        if getattr(self, "_created_user", False):
            remove_account(self.user)
            self._created_user = False

    def host(self):
        scheme = "ftps://" if self.implicit_tls else ""
        return "%s%s:%d" % (scheme, self.address, self.port)

    def logins(self):
        return len(re.findall(r'OK LOGIN: Client "[0-9.]+"', read(self.log)))

    def uploads(self):
        return len(re.findall(r'OK UPLOAD: Client "[^"]*", "(?![^"]*/\.ftpdeploy-lock/)',
                              read(self.log)))


# ProFTPD and Pure-FTPd conflict with vsftpd as packages; scripts/install-ftpservers.sh
# unpacks them here instead.
UNPACKED = os.environ.get("RTQ_FTPSERVERS", "/var/cache/rtq-ftpservers") + "/root"
PROFTPD = UNPACKED + "/usr/sbin/proftpd"
PURE_FTPD = UNPACKED + "/usr/sbin/pure-ftpd"
PURE_PW = UNPACKED + "/usr/bin/pure-pw"


def unpacked_servers_missing():
    """Why the unpacked servers cannot run, or "" when they can."""
    for path in (PROFTPD, PURE_FTPD, PURE_PW):
        if not os.access(path, os.X_OK):
            return "%s is missing: bash scripts/install-ftpservers.sh" % path
    return ""


def password_hash(password):
    """A SHA-512 crypt() hash both servers check quickly."""
    done = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password, text=True,
                          check=True, stdout=subprocess.PIPE)
    return done.stdout.strip()


def spawn_server(command, output, port, started=None):
    """Starts a server that listens on port, its output to output, and waits
    until it greets there (and, when given, wrote started to output first:
    a port that greets may be another test's server)."""
    with open(output, "w") as stream:
        process = subprocess.Popen(command, stdout=stream, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 15
        while started and started not in read(output) and process.poll() is None:
            if time.monotonic() > deadline:
                raise RuntimeError("the server did not start:\n%s" % read(output))
            time.sleep(0.02)
        wait_for_port(port, process, output)
    except RuntimeError:
        end_process(process)
        if "Address already in use" in read(output):
            raise PortTaken(read(output))
        raise
    return process


class AccountServer(Server):
    """A server with an account of its own that exists only in the server's
    own password file: no system account is made."""

    def _account(self, folder):
        if os.geteuid() != 0:
            raise RuntimeError("the %s tests run as root, as CI does" % self.name)
        missing = unpacked_servers_missing()
        if missing:
            raise RuntimeError(missing)
        self.folder = folder
        os.chmod(folder, 0o755)
        self.user = "ftpd%06d" % random.randrange(10 ** 6)
        # Ids no system account of the machine is likely to have.
        self.uid = random.randrange(40000, 60000)
        self.root = os.path.join(folder, "home")
        os.makedirs(self.root)
        os.chown(self.root, self.uid, self.uid)
        self.process = None

    def own(self, path):
        """Makes path the account's, as an upload would have."""
        os.chown(path, self.uid, self.uid)

    def stop(self):
        end_process(self.process)


class Proftpd(AccountServer):
    """ProFTPD with mod_tls, explicit FTPS required, and its default that a
    data connection reuses the control connection's TLS session. Offers MLSD
    and MFMT. allow_overwrite=False is ProFTPD's own default (Debian's
    configuration turns it on); max_per_ip limits the connections from one
    address."""

    name = "proftpd"

    def __init__(self, folder, certificates, allow_overwrite=True, max_per_ip=0,
                 store_restart=True, tls=True):
        self._account(folder)
        self.log = os.path.join(folder, "proftpd-commands.log")
        self.tls_log = os.path.join(folder, "proftpd-tls.log")
        self.output = os.path.join(folder, "proftpd.out")
        users = os.path.join(folder, "passwd")
        groups = os.path.join(folder, "group")
        with open(users, "w") as stream:
            stream.write("%s:%s:%d:%d::%s:/bin/sh\n" % (
                self.user, password_hash(PASSWORD), self.uid, self.uid, self.root))
        with open(groups, "w") as stream:
            stream.write("%s:x:%d:\n" % (self.user, self.uid))
        # mod_auth_file refuses files others can read.
        os.chmod(users, 0o600)
        os.chmod(groups, 0o600)
        self.settings = [
            ("ServerType", "standalone"), ("ServerName", '"ftpdeploy test"'),
            ("UseIPv6", "off"), ("DefaultAddress", "127.0.0.1"), ("SocketBindTight", "on"),
            ("UseReverseDNS", "off"), ("WtmpLog", "off"),
            ("ModulePath", UNPACKED + "/usr/lib/proftpd"), ("LoadModule", "mod_tls.c"),
            # Before User, which the server looks up at once.
            ("AuthOrder", "mod_auth_file.c"), ("AuthUserFile", users),
            ("AuthGroupFile", groups),
            ("User", "nobody"), ("Group", "nogroup"),
            ("RequireValidShell", "off"), ("DefaultRoot", "~"), ("Umask", "022"),
            ("ScoreboardFile", os.path.join(folder, "proftpd.scoreboard")),
            ("PidFile", os.path.join(folder, "proftpd.pid")),
            ("DelayTable", os.path.join(folder, "proftpd.delay")),
            ("ExtendedLog", self.log + " ALL"),
            ("TLSEngine", "on" if tls else "off"), ("TLSRequired", "on" if tls else "off"),
            ("TLSProtocol", "TLSv1.2 TLSv1.3"),
            ("TLSRSACertificateFile", certificates.cert),
            ("TLSRSACertificateKeyFile", certificates.key),
            ("TLSVerifyClient", "off"), ("TLSLog", self.tls_log),
        ]
        if max_per_ip:
            self.settings.append(("MaxClientsPerHost", str(max_per_ip)))
        self.allow_overwrite = allow_overwrite
        # STOR after REST, which ProFTPD refuses by default.
        self.store_restart = store_restart
        self.config = os.path.join(folder, "proftpd.conf")
        self.port = start_on_free_port(self._start)

    def _start(self, port):
        passive = random.randrange(20000, 30000, 100)
        with open(self.config, "w") as stream:
            for key, value in self.settings + [("Port", port),
                                               ("PassivePorts", "%d %d" % (passive, passive + 49))]:
                stream.write("%s %s\n" % (key, value))
            stream.write("<Directory />\n  AllowOverwrite %s\n  AllowStoreRestart %s\n"
                         "</Directory>\n" % ("on" if self.allow_overwrite else "off",
                                              "on" if self.store_restart else "off"))
        self.process = spawn_server([PROFTPD, "-n", "-c", self.config], self.output, port,
                                    started="STARTUP")

    def logins(self):
        return len(re.findall(r'"PASS \(hidden\)" 230 ', read(self.log)))

    def uploads(self):
        return len(re.findall(r'"STOR (?![^\n]*\.ftpdeploy-lock/)[^\n]*" 226 ', read(self.log)))


class SyslogFile:
    """A /dev/log of a server's own: what the server sends to syslog, in a
    file. Pure-FTPd logs only to syslog."""

    def __init__(self, folder):
        self.devices = os.path.join(folder, "dev")
        os.makedirs(self.devices)
        self.path = os.path.join(folder, "syslog.log")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(os.path.join(self.devices, "log"))
        self.socket.settimeout(0.2)
        self._running = True
        self._thread = threading.Thread(target=self._receive, daemon=True)
        self._thread.start()

    def _receive(self):
        with open(self.path, "ab", buffering=0) as stream:
            while self._running:
                try:
                    stream.write(self.socket.recv(65536).rstrip(b"\0\n") + b"\n")
                except socket.timeout:
                    pass
                except OSError:
                    return

    def command(self, command):
        """command in a mount namespace whose /dev holds this log and the
        devices a server needs."""
        script = ('set -e; for name in null zero random urandom; do : > "$1/$name"; '
                  'mount --bind "/dev/$name" "$1/$name"; done; '
                  'mount --rbind "$1" /dev; shift; exec "$@"')
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                self.devices] + list(command)

    def read(self):
        return read(self.path)

    def stop(self):
        self._running = False
        self._thread.join(5)
        self.socket.close()


class PureFtpd(AccountServer):
    """Pure-FTPd with explicit FTPS required, a virtual account (PureDB) and
    every command in its log. Offers MLSD and MFMT."""

    name = "pure-ftpd"

    def __init__(self, folder, certificates, max_per_ip=0, tls=True):
        self._account(folder)
        self.syslog = None
        self.log = os.path.join(folder, "pure-ftpd-transfers.log")
        self.output = os.path.join(folder, "pure-ftpd.out")
        users = os.path.join(folder, "pureftpd.passwd")
        database = os.path.join(folder, "pureftpd.pdb")
        # "/./" ends the folder the account is locked into.
        with open(users, "w") as stream:
            stream.write("%s:%s:%d:%d::%s/./::::::::::::\n" % (
                self.user, password_hash(PASSWORD), self.uid, self.uid, self.root))
        os.chmod(users, 0o600)
        run([PURE_PW, "mkdb", database, "-f", users])
        # Its certificate file holds the key and the certificate.
        self.certificate = os.path.join(folder, "pure-ftpd.pem")
        with open(self.certificate, "wb") as stream:
            stream.write(read_bytes(certificates.key) + read_bytes(certificates.cert))
        os.chmod(self.certificate, 0o600)
        # -Y 2: TLS required; 0: none.
        self.switches = ["-Y", "2" if tls else "0", "-2", self.certificate, "-l", "puredb:" + database,
                         "-E", "-A", "-H", "-d", "-O", "clf:" + self.log]
        if max_per_ip:
            self.switches += ["-C", str(max_per_ip)]
        try:
            self.syslog = SyslogFile(folder)
            self.port = start_on_free_port(self._start)
        except Exception:
            self.stop()
            raise

    def _start(self, port):
        passive = random.randrange(20000, 30000, 100)
        command = [PURE_FTPD, "-S", "127.0.0.1,%d" % port,
                   "-p", "%d:%d" % (passive, passive + 49)] + self.switches
        try:
            self.process = spawn_server(self.syslog.command(command), self.output, port)
        except RuntimeError:
            if "Address already in use" in self.syslog.read():
                raise PortTaken(self.syslog.read())
            raise

    def stop(self):
        super().stop()
        if self.syslog is not None:
            self.syslog.stop()

    def commands_log(self):
        return self.syslog.read()

    def logins(self):
        return len(re.findall(r"\[INFO\] \S+ is now logged in", self.syslog.read()))

    def uploads(self):
        return len(re.findall(r'"PUT (?![^\n]*/\.ftpdeploy-lock/)[^\n]*" 200 ', read(self.log)))


class Background:
    """A helper process of the tests, stopped with the test."""

    process = None

    def _spawn(self, command_for, output, address, namespace, greeting=True,
               password=PASSWORD):
        """Starts command_for(port) on a free port, its output to output;
        returns the port."""
        def start(port):
            command = command_for(port)
            if namespace is not None:
                command = namespace.server_command(command)
            with open(output, "w") as stream:
                self.process = subprocess.Popen(command, stdout=stream, stderr=subprocess.STDOUT,
                                                stdin=subprocess.DEVNULL,
                                                env=dict(os.environ, FTP_TEST_PASSWORD=password))
            try:
                wait_until_ready(self.process, output)
                wait_for_port(port, self.process, output, address=address, namespace=namespace,
                              greeting=greeting)
            except Exception:
                self.stop()
                raise

        return start_on_free_port(start)

    def stop(self):
        end_process(self.process)


class HostileFtpd(Background, Server):
    """pyftpdlib that may offer TLS and refuse PROT P, echo a wrong password,
    stall the login, count closed sessions against a limit of logins for a
    while, close a session after some uploads, hold back the final reply to
    an upload or the reply to a rename onto a final name, or put control bytes in its texts (hostile_ftpd.py). Its log
    says how each password arrived."""

    name = "hostile"

    def __init__(self, folder, certificates=None, refuse_prot=False, echo_password=False,
                 user="deployer", password=PASSWORD, stall_login=0, max_logins=0,
                 login_linger=0, close_after_uploads=0, control_bytes=False,
                 hold_final_reply=0, hold_rename_reply=0):
        self.root = os.path.join(folder, "root")
        os.makedirs(self.root)
        self.user = user
        self.log = os.path.join(folder, "hostile.log")
        command = ["--root", self.root, "--user", self.user, "--log", self.log]
        if certificates is not None:
            command += ["--cert", certificates.cert, "--key", certificates.key]
        if refuse_prot:
            command.append("--refuse-prot")
        if echo_password:
            command.append("--echo-password")
        if stall_login:
            command += ["--stall-login", str(stall_login)]
        if max_logins:
            command += ["--max-logins", str(max_logins), "--login-linger", str(login_linger)]
        if close_after_uploads:
            command += ["--close-after-uploads", str(close_after_uploads)]
        if control_bytes:
            command.append("--control-bytes")
        if hold_final_reply:
            command += ["--hold-final-reply", str(hold_final_reply)]
        if hold_rename_reply:
            command += ["--hold-rename-reply", str(hold_rename_reply)]
        self.port = self._spawn(
            lambda port: [PYTHON, os.path.join(HERE, "hostile_ftpd.py"), "--port", str(port)]
            + command, os.path.join(folder, "hostile.out"), "127.0.0.1", None, password=password)

    def passwords(self):
        """How each password reached the server: "TLS" or "plain FTP"."""
        return re.findall(r"PASS over (TLS|plain FTP)", read(self.log))

    def logins(self):
        return len(re.findall(r"USER '[^']*' logged in", read(self.log)))


class Relay(Background):
    """ftp_relay.py in front of a server, in the server side of a namespace
    pair: it logs what crosses the control connection in the clear and,
    with strip_tls, answers AUTH TLS with 500 as a man in the middle."""

    def __init__(self, folder, namespace, server, strip_tls=False):
        self.server = server
        self.address = namespace.SERVER_ADDRESS
        # One folder may hold several relays.
        handle, self.log = tempfile.mkstemp(prefix="relay-", suffix=".log", dir=folder)
        os.close(handle)
        command = ["--to-address", server.address, "--to-port", str(server.port),
                   "--log", self.log]
        if strip_tls:
            command.append("--strip-tls")
        self.port = self._spawn(
            lambda port: [PYTHON, os.path.join(HERE, "ftp_relay.py"), "--address", self.address,
                          "--port", str(port)] + command,
            self.log + ".out", self.address, namespace,
            greeting=not getattr(server, "implicit_tls", False))

    def host(self):
        return "%s:%d" % (self.address, self.port)

    def commands(self):
        """The commands the relay read in the clear, by their first word."""
        return [line[3:].split(" ")[0].upper() for line in read(self.log).splitlines()
                if line.startswith("C: ")]

    def saw_tls(self):
        return "TLS" in read(self.log).splitlines()


class Result:
    def __init__(self, code, output):
        self.code = code
        self.output = output
        self.lines = output.splitlines()

    def __repr__(self):
        return "exit %s\n%s" % (self.code, self.output)


def tool_environment(password=None, extra=None):
    """The tests' environment for the tool: FTPDEPLOY_PASSWORD only when a
    test sets it, and the variables of extra over the tests' own."""
    environment = dict(os.environ)
    environment.pop("FTPDEPLOY_PASSWORD", None)
    # The trust a test gives, never the machine's.
    for name in ("SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE", "FTPDEPLOY_KEY_PASSPHRASE"):
        environment.pop(name, None)
    if password is not None:
        environment["FTPDEPLOY_PASSWORD"] = password
    environment.update(extra or {})
    return environment


def tool_arguments(server, source, dest, *extra, skip="App_Data", password=PASSWORD, host=None,
                   user=None, retry_pause=50):
    """The tool with the executer's six options, as the runner splits them."""
    return [tool(), "-source=" + source, "-dest=" + dest,
            "-Host=" + (host or server.host()), "-UserName=" + (user or server.user),
            "-Password=" + password, "-skip:directory=" + skip,
            "-retrypause=%d" % retry_pause] + list(extra)


def run_tool(server, source, dest, *extra, timeout=120, namespace=None, environment=None,
             **options):
    """Runs the tool (tool_arguments() takes the options) with standard error
    into the same pipe; in the client side of the namespace pair when one is
    given."""
    arguments = tool_arguments(server, source, dest, *extra, **options)
    if namespace is not None:
        arguments = namespace.client_command(arguments)
    done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=timeout,
                          env=tool_environment(extra=environment))
    return Result(done.returncode, done.stdout.decode("utf-8", errors="replace"))


def start_tool(server, source, dest, *extra, output=subprocess.PIPE, environment=None,
               **options):
    """The tool as run_tool() runs it, started and not waited for."""
    return subprocess.Popen(tool_arguments(server, source, dest, *extra, **options),
                            stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            env=tool_environment(extra=environment))


UPLOAD_PREFIX = ".ftpdeploy-tmp-"


def stop_while_uploading(process, folder, least=1, most=None, timeout=30):
    """Lets process run a few milliseconds at a time, stopped (SIGSTOP) in
    between, until a temporary upload in folder holds from least to most
    bytes. Returns its size with process still stopped, so that it has not
    yet finished the file, let alone renamed it; None when process ended or
    the time ran out first (and process runs on)."""
    deadline = time.monotonic() + timeout
    while process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.002)
        os.kill(process.pid, signal.SIGSTOP)
        for name in os.listdir(folder):
            if not name.startswith(UPLOAD_PREFIX):
                continue
            try:
                size = os.path.getsize(os.path.join(folder, name))
            except OSError:
                # Renamed in place meanwhile.
                continue
            if size >= least and (most is None or size <= most):
                return size
        os.kill(process.pid, signal.SIGCONT)
    return None


class NamespacePair:
    """Two network namespaces of the test's own, joined by a veth pair: the
    tool runs in the client one, a server that must count as remote in the
    server one, on the addresses of a /30 that exists only between them.
    Nothing touches the host's own network; stop() removes both."""

    CLIENT_ADDRESS = "10.213.57.1"
    SERVER_ADDRESS = "10.213.57.2"

    def __init__(self):
        if os.geteuid() != 0:
            raise RuntimeError("network namespaces need root, as CI runs the tests")
        if not shutil.which("ip"):
            raise RuntimeError("ip is not installed: bash scripts/install-deps.sh ftp")
        tag = "%d-%06d" % (os.getpid(), random.randrange(10 ** 6))
        self.client = "ftpdeploy-c-" + tag
        self.server = "ftpdeploy-s-" + tag
        self._made = []
        try:
            for name in (self.client, self.server):
                run(["ip", "netns", "add", name])
                self._made.append(name)
            run(["ip", "link", "add", "veth-c", "netns", self.client, "type", "veth",
                 "peer", "name", "veth-s", "netns", self.server])
            for name, device, address in ((self.client, "veth-c", self.CLIENT_ADDRESS),
                                          (self.server, "veth-s", self.SERVER_ADDRESS)):
                run(["ip", "-n", name, "addr", "add", address + "/30", "dev", device])
                run(["ip", "-n", name, "link", "set", device, "up"])
                run(["ip", "-n", name, "link", "set", "lo", "up"])
        except Exception:
            self.stop()
            raise

    def client_command(self, command):
        return ["ip", "netns", "exec", self.client] + list(command)

    def server_command(self, command):
        return ["ip", "netns", "exec", self.server] + list(command)

    def wait_for_port(self, address, port, process, log, timeout=15, greeting=True):
        """A probe from the client side, bounded."""
        probe = ("import socket,sys,time\n"
                 "end=time.monotonic()+%r\n"
                 "while time.monotonic()<end:\n"
                 "    try:\n"
                 "        c=socket.create_connection((%r,%d),timeout=1)\n"
                 "        %s\n"
                 "        sys.exit(0)\n"
                 "    except OSError:\n"
                 "        time.sleep(0.05)\n"
                 "sys.exit(1)\n" % (float(timeout), address, port,
                                     "c.recv(64)" if greeting else "c.close()"))
        done = subprocess.run(self.client_command([PYTHON, "-c", probe]), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout + 10)
        if done.returncode != 0 or process.poll() is not None:
            raise RuntimeError("the server did not listen on %s:%d:\n%s" % (address, port, read(log)))

    def stop(self):
        # The processes in them were stopped by their owners; a namespace
        # goes with its last process and its name.
        for name in reversed(self._made):
            subprocess.run(["ip", "netns", "delete", name], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self._made = []


def make_temp(prefix):
    return tempfile.mkdtemp(prefix="ftpdeploy-" + prefix + "-")


def write(path, content):
    """A file of the source (or of a server's disk), its folders made."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as stream:
        stream.write(content)


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


class TempFolder(unittest.TestCase):
    """A case with a folder of its own, removed afterwards, and the source in it."""

    def setUp(self):
        self.folder = make_temp(type(self).__name__)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.source = os.path.join(self.folder, "source")

    def start(self, server):
        self.addCleanup(server.stop)
        return server
