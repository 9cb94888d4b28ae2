"""ftpdeploy's SFTP key logins against OpenSSH's sshd: the agent, the default
identity files of a HOME of the test's own, -identity, encrypted keys, and
what a refused login says."""
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import ftpservers
import sshservers
import test_chain
from ftpservers import PASSWORD, run_tool, write

PASSPHRASE = "open sesame 7"


def make_key(path, kind="ed25519", passphrase=""):
    args = ["ssh-keygen", "-q", "-t", kind, "-N", passphrase, "-C", "", "-f", path]
    if kind == "rsa":
        args[4:4] = ["-b", "2048"]
    ftpservers.run(args)
    return path


class Agent:
    """ssh-agent on a socket of the test's own (in a short folder: a socket's
    path has at most 107 bytes), stopped afterwards."""

    def __init__(self, *keys):
        self.folder = tempfile.mkdtemp(prefix="agent-")
        self.socket = os.path.join(self.folder, "agent.sock")
        self.process = subprocess.Popen(["ssh-agent", "-D", "-a", self.socket],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket) and time.monotonic() < deadline:
            time.sleep(0.05)
        try:
            for key in keys:
                subprocess.run(["ssh-add", "-q", key], check=True, timeout=10,
                               stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, SSH_AUTH_SOCK=self.socket))
        except Exception:
            self.stop()
            raise

    def stop(self):
        ftpservers.end_process(self.process)
        shutil.rmtree(self.folder, True)


class KeyCase(sshservers.SshdCase):
    """An sshd that takes the keys of its authorized_keys file."""

    passwords = False

    @classmethod
    def sshd_options(cls):
        keys = os.path.join(cls.folder, "keys")
        os.makedirs(keys)
        cls.keys = {
            "ed25519": make_key(os.path.join(keys, "ed25519")),
            # Not ECDSA: libssh2 1.10 leaks a little of an ECDSA key, which
            # the AddressSanitizer run of these tests would report.
            "second": make_key(os.path.join(keys, "second")),
            "encrypted": make_key(os.path.join(keys, "encrypted"), passphrase=PASSPHRASE),
            "stranger": make_key(os.path.join(keys, "stranger")),
            "rsa": make_key(os.path.join(keys, "rsa"), "rsa"),
        }
        authorized = os.path.join(cls.folder, "authorized_keys")
        with open(authorized, "w") as stream:
            for name in ("ed25519", "second", "encrypted", "rsa"):
                with open(cls.keys[name] + ".pub") as public:
                    stream.write(public.read())
        return {"passwords": cls.passwords, "authorized_keys": authorized}

    def setUp(self):
        self.name = self.id().split(".")[-1]
        self.source = os.path.join(self.folder, "source-" + self.name)
        write(os.path.join(self.source, "index.html"), b"<p>keys</p>\n")
        self.home = os.path.join(self.folder, "home-" + self.name)
        os.makedirs(os.path.join(self.home, ".ssh"))

    def in_home(self, *names):
        """Copies keys into the HOME's .ssh under OpenSSH's default names."""
        for key, default in names:
            shutil.copy(self.keys[key], os.path.join(self.home, ".ssh", default))
            shutil.copy(self.keys[key] + ".pub", os.path.join(self.home, ".ssh", default + ".pub"))

    def deploy(self, *extra, agent="", passphrase=None, password="", timeout=120):
        environment = {"HOME": self.home, "SSH_AUTH_SOCK": agent}
        if passphrase is not None:
            environment["FTPDEPLOY_KEY_PASSPHRASE"] = passphrase
        result = run_tool(self.server, self.source, self.name, "-knownhosts=" + self.known_hosts,
                          "-timeout=5", *extra, password=password, environment=environment,
                          timeout=timeout)
        self.assertNotIn(PASSPHRASE, result.output, "the passphrase shows")
        return result

    def assert_published(self, result):
        self.assertEqual(result.code, 0, result)
        with open(self.server.remote(self.name, "index.html"), "rb") as stream:
            self.assertEqual(stream.read(), b"<p>keys</p>\n")

    def refusal(self, result):
        self.assertEqual(result.code, 4, result)
        lines = [line for line in result.lines if "refused the login of" in line]
        self.assertEqual(len(lines), 1, result)
        return lines[0]


class KeysOnly(KeyCase):
    """PasswordAuthentication no: only a key logs in."""

    def test_a_key_in_the_home_ssh_folder_logs_in(self):
        self.in_home(("ed25519", "id_ed25519"))
        self.assert_published(self.deploy())

    def test_a_key_only_in_the_agent_logs_in(self):
        agent = Agent(self.keys["ed25519"])
        self.addCleanup(agent.stop)
        self.assert_published(self.deploy(agent=agent.socket))

    def test_the_identity_file_logs_in_and_only_it_is_tried(self):
        self.assert_published(self.deploy("-identity=" + self.keys["second"]))
        # The one given wins over the defaults: a refused one is all there is.
        self.in_home(("ed25519", "id_ed25519"))
        line = self.refusal(self.deploy("-identity=" + self.keys["stranger"]))
        self.assertIn(self.keys["stranger"] + " (ssh-ed25519): refused by the server", line)
        self.assertNotIn("id_ed25519", line)

    def test_an_encrypted_key_opens_with_the_passphrase_and_fails_without_or_with_a_wrong_one(self):
        self.in_home(("encrypted", "id_ed25519"))
        self.assert_published(self.deploy(passphrase=PASSPHRASE))
        key = os.path.join(self.home, ".ssh", "id_ed25519")
        line = self.refusal(self.deploy())
        self.assertIn(key + " (ssh-ed25519): encrypted, and FTPDEPLOY_KEY_PASSPHRASE is not set",
                      line)
        line = self.refusal(self.deploy(passphrase="not " + PASSPHRASE))
        self.assertIn(key + " (ssh-ed25519): FTPDEPLOY_KEY_PASSPHRASE does not open it", line)

    def test_the_second_default_file_logs_in_when_the_first_is_not_authorised(self):
        self.in_home(("stranger", "id_ecdsa"), ("ed25519", "id_ed25519"))
        self.assert_published(self.deploy())

    def test_no_key_is_4_naming_what_was_tried_and_what_not(self):
        line = self.refusal(self.deploy())
        self.assertIn("no agent (SSH_AUTH_SOCK is not set)", line)
        self.assertIn("no password (it is empty: keys only)", line)
        # A key the server does not know, and the same with the agent.
        self.in_home(("stranger", "id_ed25519"))
        agent = Agent(self.keys["stranger"])
        self.addCleanup(agent.stop)
        line = self.refusal(self.deploy(agent=agent.socket, password="a password"))
        self.assertIn("the agent at %s (SSH_AUTH_SOCK) (ssh-ed25519): the server accepted none"
                      " of its keys" % agent.socket, line)
        self.assertIn(os.path.join(self.home, ".ssh", "id_ed25519") +
                      " (ssh-ed25519): refused by the server", line)
        self.assertIn("the password: not tried, the server takes only publickey", line)

    def test_a_dead_or_silent_agent_is_named_and_never_waited_for(self):
        dead = os.path.join(self.home, "dead.sock")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(dead)
        listener.close()
        line = self.refusal(self.deploy(agent=dead))
        self.assertIn("the agent at %s (SSH_AUTH_SOCK): cannot connect to it" % dead, line)
        silent = os.path.join(self.home, "silent.sock")
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(silent)
        listener.listen(4)
        started = time.monotonic()
        line = self.refusal(self.deploy(agent=silent, timeout=60))
        self.assertLess(time.monotonic() - started, 30)
        self.assertIn("the agent at %s (SSH_AUTH_SOCK): it does not answer" % silent, line)
        # A key in the home still logs in past it.
        self.in_home(("ed25519", "id_ed25519"))
        self.assert_published(self.deploy(agent=dead))

    def test_a_missing_identity_file_is_a_usage_error_and_no_key_is_4_naming_it(self):
        missing = os.path.join(self.home, "missing")
        result = self.deploy("-identity=" + missing)
        self.assertEqual(result.code, 2, result)
        self.assertIn("ftpdeploy: -identity names %s, which does not exist" % missing,
                      result.lines)
        line = self.refusal(self.deploy("-identity=" + self.keys["ed25519"] + ".pub"))
        self.assertIn(self.keys["ed25519"] + ".pub is no private key", line)

    def test_an_rsa_key_is_refused_for_its_sha1_signature_with_the_advice(self):
        self.in_home(("rsa", "id_rsa"))
        line = self.refusal(self.deploy())
        self.assertIn("(ssh-rsa): refused by the server; an RSA key is signed only with ssh-rsa"
                      " (SHA-1)", line)
        self.assertIn("use an Ed25519 or ECDSA key", line)
        self.assertIn("signature algorithm ssh-rsa not in PubkeyAcceptedAlgorithms",
                      ftpservers.read(self.server.log))

    def test_rtq_deploy_logs_in_by_the_platforms_identity_and_knownhosts_with_no_password(self):
        base = os.path.join(self.folder, "project")
        test_chain.prepare_example(base, self.server, self.name)
        write(os.path.join(base, "ssh", "deploy_key"), ftpservers.read_bytes(self.keys["second"]))
        write(os.path.join(base, "ssh", "known_hosts"), ftpservers.read_bytes(self.known_hosts))
        test_chain.replace_in(os.path.join(base, "web.platform"), 'password="%s"' % PASSWORD,
                              'password="" identity="ssh/deploy_key" knownhosts="ssh/known_hosts"')
        tools = os.path.dirname(ftpservers.tool())
        # A home with neither keys nor known hosts: only the platform's files count.
        environment = dict(ftpservers.tool_environment(), HOME=self.home, SSH_AUTH_SOCK="",
                           PATH=tools + os.pathsep + os.environ.get("PATH", ""))
        done = subprocess.run([os.environ["RTQ_DEPLOY"], base, "Shop.Project"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, env=environment, timeout=120)
        output = done.stdout.decode("utf-8", errors="replace")
        self.assertEqual(done.returncode, 0, output)
        self.assertIn("connected over SSH, host key verified", output)
        source = os.path.join(base, ".deploy", "default", "web.platform")
        self.assertEqual(ftpservers.read_bytes(self.server.remote(self.name, "index.html")),
                         ftpservers.read_bytes(os.path.join(source, "index.html")))


class KeysAndPasswords(KeyCase):
    """A server that takes both: the keys go first, the password only after."""

    passwords = True

    def test_an_agent_key_logs_in_and_the_wrong_password_never_reaches_the_server(self):
        agent = Agent(self.keys["ed25519"])
        self.addCleanup(agent.stop)
        since = self.server.log_size()
        self.assert_published(self.deploy(agent=agent.socket, password="wrong password"))
        self.assertEqual(self.server.password_tries(since), [])

    def test_the_password_comes_after_the_refused_keys(self):
        self.in_home(("stranger", "id_ed25519"))
        since = self.server.log_size()
        line = self.refusal(self.deploy(password="wrong password"))
        self.assertIn("(ssh-ed25519): refused by the server; the password: refused", line)
        log = ftpservers.read(self.server.log)[since:]
        self.assertLess(log.index("Connection closed by authenticating user"),
                        log.index("Failed password"), log)
