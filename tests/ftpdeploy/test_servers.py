"""The publishing cases on the servers users run besides vsftpd: ProFTPD
(mod_tls) and Pure-FTPd, both with MLSD and MFMT, both over explicit
FTPS, from the tree scripts/install-ftpservers.sh unpacks."""
import os
import re
import unittest

import ftpservers
import test_publish
from ftpservers import read_bytes, write

MISSING = ftpservers.unpacked_servers_missing()


@unittest.skipIf(MISSING, MISSING)
class UnpackedServer(test_publish.TlsBehaviour, test_publish.PublishBehaviour):
    """The cases on a server of the unpacked tree, with the tests' CA."""

    @classmethod
    def start(cls, folder):
        cls.certificates = ftpservers.Certificates(folder)
        cls.extra = ("-cacert=" + cls.certificates.ca,)
        return cls.make_server(folder, cls.certificates)

    def remote_base(self):
        # Both lock the account into its home folder.
        return "/" + self.dest

    def max_logins(self, connections):
        # Neither needs a second login: the data connections reuse the TLS session.
        return connections

    def prepare_read_only(self):
        site = self.server.remote(self.dest)
        os.makedirs(os.path.join(site, "locked"))
        self.server.own(site)
        os.chmod(os.path.join(site, "locked"), 0o755)


class OnProftpd(UnpackedServer, unittest.TestCase):
    """With Debian's AllowOverwrite on."""

    @classmethod
    def make_server(cls, folder, certificates):
        return ftpservers.Proftpd(folder, certificates)


class OnProftpdWithoutOverwrite(UnpackedServer, unittest.TestCase):
    """ProFTPD's own default: no STOR or rename over an existing file."""

    @classmethod
    def make_server(cls, folder, certificates):
        return ftpservers.Proftpd(folder, certificates, allow_overwrite=False)


class OnProftpdTwoPerAddress(UnpackedServer, unittest.TestCase):
    """At most two connections from one address: the further ones are given
    up, and so is one that must start afresh and finds the server full (after
    ProFTPD reset the data connection of a refused upload), which leaves its
    place to the others; the first connection, found full so, waits while
    the others send."""

    extra_lines = (re.compile(r"^the server refused connection \d: too many connections "
                              r"\(server: 530 Sorry, the maximum number of clients \(2\) .+\): "
                              r"(going on with \d|it waits while the other \d send)$"),)

    @classmethod
    def make_server(cls, folder, certificates):
        return ftpservers.Proftpd(folder, certificates, max_per_ip=2)

    # ProFTPD counts a closed connection for a moment: the default pause, not the tests' 50 ms.
    retry_pause = 1000

    def min_logins(self, connections):
        return 2


class OnPureFtpd(UnpackedServer, unittest.TestCase):
    @classmethod
    def make_server(cls, folder, certificates):
        return ftpservers.PureFtpd(folder, certificates)

    def test_a_name_the_server_changes_is_an_error_naming_both(self):
        # Pure-FTPd keeps "trailing blank.txt " as "trailing blank.txt_".
        write(os.path.join(self.source, "trailing blank.txt "), b"blank\n")
        write(os.path.join(self.source, "docs", "kept.txt"), b"kept\n")
        result = self.deploy()
        self.assertEqual(result.code, 6, result)
        self.assertIn('error: cannot send trailing blank.txt : the server keeps it as '
                      '"trailing blank.txt_", not under its own name', result.lines)
        self.assertIn("[1/2] docs/kept.txt 5 B", result.lines)
        self.assertEqual(read_bytes(self.server.remote(self.dest, "docs", "kept.txt")), b"kept\n")


if __name__ == "__main__":
    unittest.main()
