"""Real FTP servers on loopback for the ftpdeploy tests, and running the tool.

Each server gets its own temporary folder, a free port and an account of its
own, and is torn down afterwards. A server that cannot start fails the test.
"""
import grp
import os
import random
import re
import shutil
import socket
import subprocess
import tempfile
import time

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


def wait_for_port(port, process, log, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("the server ended with %s:\n%s" % (process.returncode, read(log)))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as conn:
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


class Certificates:
    """A CA of the test's own, a server certificate it signed for 127.0.0.1,
    and a second CA that signed nothing the servers use."""

    def __init__(self, folder):
        self.folder = folder
        self.ca = self._authority("ca")
        self.other_ca = self._authority("other-ca")
        self.key = os.path.join(folder, "server.key")
        self.cert = os.path.join(folder, "server.pem")
        request = os.path.join(folder, "server.csr")
        extensions = os.path.join(folder, "server.ext")
        with open(extensions, "w") as stream:
            stream.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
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


class Server:
    """What both servers offer the tests."""

    name = ""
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


class Pyftpdlib(Server):
    """pyftpdlib, plain FTP (its FTPS data connections break with Debian's
    libcurl). Offers MLSD and MFMT."""

    name = "pyftpdlib"
    sets_times = True

    def __init__(self, folder, read_only=(), max_connections=0, drop=None, stall=None):
        self.folder = folder
        self.root = os.path.join(folder, "root")
        os.makedirs(self.root)
        self.user = "deployer"
        self.log = os.path.join(folder, "pyftpdlib.log")
        self.output = os.path.join(folder, "pyftpdlib.out")
        self.port = free_port()
        command = [PYTHON, os.path.join(HERE, "pyftpd_server.py"), "--port", str(self.port),
                   "--root", self.root, "--user", self.user, "--log", self.log]
        for path in read_only:
            command += ["--read-only", path]
        if max_connections:
            command += ["--max-connections", str(max_connections)]
        if drop:
            name, count, after = drop
            command += ["--drop-name", name, "--drop-count", str(count),
                        "--drop-after", str(after)]
        if stall:
            name, seconds = stall
            command += ["--stall-name", name, "--stall-seconds", str(seconds)]
        environment = dict(os.environ, FTP_TEST_PASSWORD=PASSWORD)
        with open(self.output, "w") as output:
            self.process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL, env=environment)
        try:
            wait_for_port(self.port, self.process, self.output)
        except Exception:
            self.stop()
            raise

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def logins(self):
        return len(re.findall(r"USER '[^']*' logged in", read(self.log)))

    def uploads(self):
        return len(re.findall(r"STOR .* completed=1", read(self.log)))


class Vsftpd(Server):
    """vsftpd with explicit FTPS from the test's certificate and a local
    account the test creates (CI runs as root). Offers SIZE and MDTM but
    neither MLSD nor MFMT."""

    name = "vsftpd"
    sets_times = False

    def __init__(self, folder, certificates, force_tls=True, max_per_ip=0):
        if os.geteuid() != 0:
            raise RuntimeError("the vsftpd tests create an account and must run as root")
        if not shutil.which("vsftpd") and not os.path.exists("/usr/sbin/vsftpd"):
            raise RuntimeError("vsftpd is not installed: bash scripts/install-deps.sh ftp")
        self.folder = folder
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
            subprocess.run(["chpasswd"], input="%s:%s\n" % (self.user, PASSWORD), text=True,
                           check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            shutil.chown(self.root, self.user, self.user)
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
                "listen": "YES", "listen_ipv6": "NO", "listen_address": "127.0.0.1",
                "listen_port": self.port, "background": "NO", "anonymous_enable": "NO",
                "local_enable": "YES", "write_enable": "YES", "local_umask": "022",
                "pasv_enable": "YES", "pasv_min_port": passive, "pasv_max_port": passive + 49,
                "pasv_address": "127.0.0.1", "seccomp_sandbox": "NO", "isolate": "NO",
                "isolate_network": "NO", "secure_chroot_dir": empty,
                "pam_service_name": "vsftpd", "xferlog_enable": "YES",
                "vsftpd_log_file": self.log, "log_ftp_protocol": "NO",
                "dual_log_enable": "NO", "syslog_enable": "NO",
                "ssl_enable": "YES", "rsa_cert_file": certificates.cert,
                "rsa_private_key_file": certificates.key, "allow_anon_ssl": "NO",
                "force_local_logins_ssl": "YES" if force_tls else "NO",
                "force_local_data_ssl": "YES" if force_tls else "NO",
                "max_per_ip": max_per_ip,
            }
            with open(config, "w") as stream:
                for key, value in settings.items():
                    stream.write("%s=%s\n" % (key, value))
            with open(self.output, "w") as output:
                self.process = subprocess.Popen(["vsftpd", config], stdout=output,
                                                stderr=subprocess.STDOUT,
                                                stdin=subprocess.DEVNULL)
            try:
                wait_for_port(self.port, self.process, self.output)
                return
            except RuntimeError:
                self.process.kill()
                self.process.wait()
                if attempt == 2:
                    raise

    def stop(self):
        process = getattr(self, "process", None)
        if process is not None and process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if getattr(self, "_created_user", False):
            # The account's session processes end with their clients; wait for them.
            for attempt in range(30):
                force = ["--force"] if attempt == 29 else []
                done = subprocess.run(["userdel"] + force + [self.user], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT)
                if done.returncode in (0, 6):
                    break
                time.sleep(0.1)
            try:
                grp.getgrnam(self.user)
                subprocess.run(["groupdel", self.user], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            except KeyError:
                pass
            self._created_user = False

    def logins(self):
        return len(re.findall(r'OK LOGIN: Client "127\.0\.0\.1"', read(self.log)))

    def uploads(self):
        return len(re.findall(r"OK UPLOAD: Client", read(self.log)))


class Result:
    def __init__(self, code, output):
        self.code = code
        self.output = output
        self.lines = output.splitlines()

    def __repr__(self):
        return "exit %s\n%s" % (self.code, self.output)


def run_tool(server, source, dest, *extra, skip="App_Data", password=PASSWORD, host=None,
             user=None, timeout=120):
    """Runs ftpdeploy with the executer's six options, as the runner splits
    them, and standard error into the same pipe."""
    arguments = [tool(), "-source=" + source, "-dest=" + dest,
                 "-Host=" + (host or server.host()), "-UserName=" + (user or server.user),
                 "-Password=" + password, "-skip:directory=" + skip, "-retrypause=50"]
    arguments += list(extra)
    done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=timeout)
    return Result(done.returncode, done.stdout.decode("utf-8", errors="replace"))


def make_temp(prefix):
    return tempfile.mkdtemp(prefix="ftpdeploy-" + prefix + "-")
