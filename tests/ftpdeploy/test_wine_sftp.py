"""The Windows ftpdeploy.exe over SFTP under Wine: its libcurl has libssh2
(WinCNG) linked in, so an sftp:// host gets an SSH client, which reads the
known_hosts file it is given or the one in %USERPROFILE%\\.ssh.

The server here is a listener that answers with an SSH banner, reads the
client's banner and its first packet (KEXINIT, the algorithms it offers) and
closes: the key exchange cannot go further under Wine, whose bcrypt has
neither DH nor raw RSA, both of which libssh2's WinCNG key exchange needs.

Runs in the Wine prefix of scripts/wine-env.sh, with these set:
  RTQ_WINE    the wine program
  FTPDEPLOY   build-win32's ftpdeploy.exe
  RTQ_DEPLOY  build-win32's rtq-deploy.exe, with ftpdeploy.exe beside it
"""
import base64
import os
import shutil
import socket
import struct
import subprocess
import threading
import unittest

import ftpservers
from ftpservers import PASSWORD
from test_chain import prepare_example
from test_wine_chain import variable, windows_path, wine_rtq_deploy

# The name-lists of SSH's KEXINIT, in their order on the wire.
KEXINIT_FIELDS = ("kex", "host_key", "cipher_cs", "cipher_sc", "mac_cs", "mac_sc",
                  "compression_cs", "compression_sc", "language_cs", "language_sc")


def ssh_string(data):
    return struct.pack(">I", len(data)) + data


def known_hosts_line(host, port, kind):
    """A known_hosts entry of a made-up key of that type: the client reads
    its type, so the key itself need not be one."""
    blob = ssh_string(kind.encode()) + b"".join(ssh_string(bytes([n]) * 20) for n in range(1, 5))
    return "[%s]:%d %s %s\n" % (host, port, kind, base64.b64encode(blob).decode())


class SshGreeter:
    """Takes connections on loopback, sends an SSH banner and records each
    client's banner and KEXINIT, then closes the connection."""

    user = "deployer"

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.greeted = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def host(self):
        return "sftp://127.0.0.1:%d" % self.port

    def stop(self):
        self.listener.close()
        self.thread.join(10)

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(20)
                try:
                    self._greet(connection)
                except (OSError, ValueError) as error:
                    with self.lock:
                        self.greeted.append({"error": str(error)})

    def _greet(self, connection):
        connection.sendall(b"SSH-2.0-OpenSSH_9.2 greeter\r\n")
        stream = connection.makefile("rb")
        banner = stream.readline().rstrip(b"\r\n").decode("ascii")
        length = struct.unpack(">I", stream.read(4))[0]
        packet = stream.read(length)
        padding = packet[0]
        payload = packet[1:length - padding]
        if payload[:1] != b"\x14":
            raise ValueError("the first packet is not KEXINIT: %r" % payload[:1])
        found = {"banner": banner}
        at = 17   # the message number and the 16-byte cookie
        for field in KEXINIT_FIELDS:
            size = struct.unpack(">I", payload[at:at + 4])[0]
            text = payload[at + 4:at + 4 + size].decode("ascii")
            found[field] = text.split(",") if text else []
            at += 4 + size
        with self.lock:
            self.greeted.append(found)

    def clients(self):
        with self.lock:
            return list(self.greeted)

    def forget(self):
        with self.lock:
            self.greeted.clear()


class SftpUnderWine(unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(os.path.join(variable("WINEPREFIX"), "system.reg")):
            raise RuntimeError("WINEPREFIX is no Wine prefix: source scripts/wine-env.sh")
        self.folder = ftpservers.make_temp("wine-sftp")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.source = os.path.join(self.folder, "source")
        ftpservers.write(os.path.join(self.source, "index.html"), b"<p>home</p>\n")
        self.server = SshGreeter()
        self.addCleanup(self.server.stop)

    def wine_ftpdeploy(self, *extra):
        arguments = [variable("RTQ_WINE"), variable("FTPDEPLOY"),
                     "-source=" + windows_path(self.source), "-dest=site",
                     "-Host=" + self.server.host(), "-UserName=" + self.server.user,
                     "-Password=" + PASSWORD, "-timeout=10"] + list(extra)
        done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=120,
                              env=ftpservers.tool_environment())
        return done.returncode, done.stdout.decode("utf-8", errors="replace")

    def only_client(self):
        clients = self.server.clients()
        self.assertEqual(len(clients), 1, clients)
        self.assertNotIn("error", clients[0])
        return clients[0]

    def assert_ssh_client(self, code, output):
        """The tool tried SSH (the key exchange ended by the server), not
        "SFTP is not available" (2)."""
        self.assertEqual(code, 3, output)
        self.assertIn("ftpdeploy: cannot reach 127.0.0.1:%d" % self.server.port, output)
        self.assertNotIn(PASSWORD, output)
        client = self.only_client()
        self.assertTrue(client["banner"].startswith("SSH-2.0-libssh2_"), client["banner"])
        # What WinCNG gives libssh2: finite-field DH, AES, SHA-2 MACs; no compression.
        self.assertIn("diffie-hellman-group14-sha256", client["kex"])
        self.assertIn("aes128-ctr", client["cipher_cs"])
        self.assertIn("hmac-sha2-256", client["mac_cs"])
        self.assertEqual(client["compression_cs"], ["none"])
        return client

    def test_the_known_hosts_file_given_decides_the_host_key_type_asked_for(self):
        # No entry for this host: every type the client has; an entry: that type alone.
        cases = [("", None), (known_hosts_line("127.0.0.1", self.server.port + 1, "ssh-dss"), None),
                 (known_hosts_line("127.0.0.1", self.server.port, "ssh-dss"), ["ssh-dss"]),
                 (known_hosts_line("127.0.0.1", self.server.port, "ssh-rsa"), ["ssh-rsa"])]
        every_type = None
        for number, (text, asked) in enumerate(cases):
            with self.subTest(known_hosts=text):
                known_hosts = os.path.join(self.folder, "known_hosts-%d" % number)
                ftpservers.write(known_hosts, text.encode())
                self.server.forget()
                code, output = self.wine_ftpdeploy("-knownhosts=" + windows_path(known_hosts))
                client = self.assert_ssh_client(code, output)
                if asked is None:
                    self.assertIn("ssh-rsa", client["host_key"])
                    every_type = every_type or client["host_key"]
                    self.assertEqual(client["host_key"], every_type)
                else:
                    self.assertEqual(client["host_key"], asked)
        self.assertGreater(len(every_type), 1, every_type)

    def test_the_profiles_known_hosts_is_read_without_the_switch(self):
        profile = subprocess.run([variable("RTQ_WINE"), "cmd.exe", "/c", "echo", "%USERPROFILE%"],
                                 stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60,
                                 check=True).stdout.decode().strip()
        self.assertRegex(profile, r"^C:\\")
        folder = os.path.join(variable("WINEPREFIX"), "drive_c", *profile[3:].split("\\"), ".ssh")
        known_hosts = os.path.join(folder, "known_hosts")
        self.assertFalse(os.path.exists(known_hosts), "the prefix has a known_hosts already")
        self.addCleanup(shutil.rmtree, folder, True)
        ftpservers.write(known_hosts, known_hosts_line("127.0.0.1", self.server.port, "ssh-dss").encode())
        code, output = self.wine_ftpdeploy()
        self.assertEqual(self.assert_ssh_client(code, output)["host_key"], ["ssh-dss"])

        os.remove(known_hosts)
        self.server.forget()
        code, output = self.wine_ftpdeploy()
        self.assertIn("ssh-rsa", self.assert_ssh_client(code, output)["host_key"])

    def test_rtq_deploy_hands_an_sftp_platform_to_the_tool(self):
        project = os.path.join(self.folder, "project")
        prepare_example(project, self.server)
        code, output, error = wine_rtq_deploy(windows_path(project) + "\\")
        self.assertEqual(code, 1, output)
        self.assertRegex(error, r"^rtq-deploy: deployment failed: web\.platform: "
                                r"ftpdeploy\.exe exited with status 3\n$")
        self.assertIn("ftpdeploy: cannot reach 127.0.0.1:%d" % self.server.port, output)
        self.assertNotIn(PASSWORD, output + error)
        self.assertTrue(self.only_client()["banner"].startswith("SSH-2.0-libssh2_"))


if __name__ == "__main__":
    unittest.main()
