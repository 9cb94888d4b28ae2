"""The Windows ftpdeploy.exe under Wine writing one large file in ranges over
further libssh2 sessions (its own sockets through Winsock) against OpenSSH's
sshd on loopback, the known_hosts entry of the server's second host key type.

Runs as root, in the Wine prefix of scripts/wine-env.sh (RTQ_WINE, FTPDEPLOY)."""
import os
import shutil
import subprocess
import unittest

import ftpservers
import sshservers
from ftpservers import PASSWORD, Result, write
from test_sftp_ranges import MIB, THRESHOLD, leftovers, sessions_at_once
from test_wine_chain import variable, windows_path


class RangesUnderWine(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = ftpservers.make_temp("wine-ranges")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.server = sshservers.Sshd(cls.folder, key_kind="ed25519", more_key_kinds=("ecdsa",))
        cls.addClassCleanup(cls.server.stop)

    def test_a_large_file_goes_in_ranges_and_arrives_whole(self):
        source = os.path.join(self.folder, "source")
        content = os.urandom(24 * MIB + 3)
        write(os.path.join(source, "large.bin"), content)
        known_hosts = os.path.join(self.folder, "known_hosts")
        write(known_hosts, sshservers.known_hosts_line(
            self.server.address, self.server.port, self.server.public_key("ecdsa")).encode())
        since = self.server.log_size()
        arguments = ftpservers.tool_arguments(self.server, windows_path(source), "site",
                                              "-knownhosts=" + windows_path(known_hosts),
                                              "-timeout=20", "-verbose")
        done = subprocess.run([variable("RTQ_WINE")] + arguments, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=300,
                              env=ftpservers.tool_environment(extra=THRESHOLD))
        result = Result(done.returncode, done.stdout.decode("utf-8", errors="replace"))
        self.assertNotIn(PASSWORD, result.output, "the password shows")
        self.assertEqual(result.code, 0, result)
        self.assertIn("in 3 ranges over 3 further sessions", result.output)
        self.assertNotIn("did not start", result.output)
        self.assertEqual(sessions_at_once(ftpservers.read(self.server.log)[since:]), 4)
        self.assertTrue(ftpservers.read_bytes(self.server.remote("site", "large.bin")) == content,
                        "the file differs")
        self.assertEqual(leftovers(self.server.remote("site")), [])


if __name__ == "__main__":
    unittest.main()
