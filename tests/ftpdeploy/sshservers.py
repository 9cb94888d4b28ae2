"""OpenSSH's sshd on loopback for the SFTP tests of ftpdeploy: a host key, a
configuration and a local account of the server's own, torn down afterwards."""
import os
import random
import shutil
import subprocess
import unittest

from ftpservers import Server, end_process, free_port, make_temp, read, remove_account, run, \
    set_password, wait_for_port

SSHD = "/usr/sbin/sshd"


def make_host_key(path, kind="ed25519"):
    run(["ssh-keygen", "-q", "-t", kind, "-N", "", "-C", "", "-f", path])


def fingerprint(public_key):
    """The key's type and SHA256 fingerprint as ssh-keygen -l prints them."""
    done = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", public_key], check=True,
                          stdout=subprocess.PIPE, text=True)
    fields = done.stdout.split()
    return fields[-1].strip("()"), fields[1]


def known_hosts_line(host, port, public_key):
    with open(public_key) as stream:
        kind, key = stream.read().split()[:2]
    return "[%s]:%d %s %s\n" % (host, port, kind, key)


class Sshd(Server):
    """sshd -D -e with internal-sftp and password logins for an account the
    server makes (CI runs as root). Its log is sshd's standard error."""

    name = "sshd"
    sets_times = True

    def __init__(self, folder, key_kind="ed25519", zone=None, client_key=False,
                 more_key_kinds=(), passwords=True, authorized_keys=None):
        if os.geteuid() != 0:
            raise RuntimeError("the sshd tests create an account and must run as root")
        if not os.access(SSHD, os.X_OK):
            raise RuntimeError("sshd is not installed: bash scripts/install-deps.sh ftp")
        self.folder = folder
        self.address = "127.0.0.1"
        os.chmod(folder, 0o755)
        self.user = "sftp%06d" % random.randrange(10 ** 6)
        self.root = os.path.join(folder, "home")
        os.makedirs(self.root)
        self.host_key = os.path.join(folder, "host_key")
        make_host_key(self.host_key, key_kind)
        # Further host keys, offered beside the first one.
        self.more_host_keys = {kind: os.path.join(folder, "host_key_" + kind)
                               for kind in more_key_kinds}
        for kind, path in self.more_host_keys.items():
            make_host_key(path, kind)
        self.process = None
        # The zone of the times in its listings (TZ), the machine's when None.
        self.zone = zone
        # With client_key, a key pair the account also accepts, for clients
        # such as scp that cannot be given a password.
        self.client_key = None
        # Password logins, and the file of the keys the account accepts.
        self.passwords = passwords
        self.authorized_keys = authorized_keys
        if client_key:
            self.client_key = os.path.join(folder, "client_key")
            make_host_key(self.client_key)
        run(["useradd", "--no-create-home", "--home-dir", self.root, "--shell", "/bin/sh",
             "--user-group", self.user])
        self._created_user = True
        try:
            set_password(self.user, self.root)
            # sshd's privilege separation needs its empty folder.
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
            self.log = os.path.join(folder, "sshd.log")
            self._start()
        except Exception:
            self.stop()
            raise

    def _start(self):
        for attempt in range(3):
            self.port = free_port()
            config = os.path.join(self.folder, "sshd_config")
            with open(config, "w") as stream:
                stream.write("\n".join([
                    "ListenAddress %s:%d" % (self.address, self.port),
                    "HostKey %s" % self.host_key,
                ] + ["HostKey %s" % path for path in self.more_host_keys.values()] + [
                    "PidFile none",
                    "UsePAM no",
                    "PasswordAuthentication %s" % ("yes" if self.passwords else "no"),
                    "KbdInteractiveAuthentication no",
                    "PubkeyAuthentication %s" % ("yes" if self.client_key or self.authorized_keys
                                                 else "no"),
                    "PermitRootLogin no",
                    "AllowUsers %s" % self.user,
                    "MaxStartups 50",
                    "MaxSessions 50",
                    "LogLevel INFO",
                    "Subsystem sftp internal-sftp",
                    "ForceCommand internal-sftp",
                ] + ([
                    # Outside the account's home, which its uploads fill;
                    # the folders above it are the test's, not the account's.
                    "AuthorizedKeysFile %s.pub" % self.client_key,
                    "StrictModes no",
                ] if self.client_key else []) + ([
                    "AuthorizedKeysFile %s" % self.authorized_keys,
                    "StrictModes no",
                ] if self.authorized_keys else []) + [""]))
            environment = dict(os.environ)
            if self.zone is not None:
                environment["TZ"] = self.zone
            with open(self.log, "w") as output:
                self.process = subprocess.Popen([SSHD, "-D", "-e", "-f", config],
                                                stdout=output, stderr=subprocess.STDOUT,
                                                stdin=subprocess.DEVNULL, env=environment)
            try:
                wait_for_port(self.port, self.process, self.log)
                return
            except RuntimeError:
                end_process(self.process)
                if attempt == 2 or "Address already in use" not in read(self.log):
                    raise

    def stop(self):
        end_process(self.process)
        self.process = None
        if getattr(self, "_created_user", False):
            remove_account(self.user)
            self._created_user = False

    def host(self):
        return "sftp://%s:%d" % (self.address, self.port)

    def public_key(self, kind=None):
        return (self.more_host_keys[kind] if kind else self.host_key) + ".pub"

    def known_hosts(self, path):
        """Writes a known_hosts file that trusts this server's key."""
        with open(path, "w") as stream:
            stream.write(known_hosts_line(self.address, self.port, self.public_key()))
        return path

    def log_size(self):
        return len(read(self.log))

    def password_tries(self, since=0):
        """Lines of sshd's log after its first since characters that show a
        password reached it."""
        return [line for line in read(self.log)[since:].splitlines()
                if "Failed password" in line or "Accepted password" in line]

    def key_logins(self):
        return read(self.log).count("Accepted publickey")

    def logins(self):
        return read(self.log).count("Accepted password")


class SshdCase(unittest.TestCase):
    """One sshd for the class in a folder of its own, removed afterwards,
    and a known_hosts file there that knows its host key."""

    @classmethod
    def sshd_options(cls):
        """The keyword arguments of Sshd; may first put files in cls.folder."""
        return {}

    @classmethod
    def setUpClass(cls):
        cls.folder = make_temp(cls.__name__)
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.server = Sshd(cls.folder, **cls.sshd_options())
        cls.addClassCleanup(cls.server.stop)
        cls.known_hosts = cls.server.known_hosts(os.path.join(cls.folder, "known_hosts"))
