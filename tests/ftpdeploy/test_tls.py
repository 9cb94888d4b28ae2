"""ftpdeploy and TLS against vsftpd, which requires TLS for the login and
for every data connection: a certificate the check rejects is exit 5 and
nothing is sent."""
import os
import shutil
import unittest

import ftpservers
from ftpservers import PASSWORD, run_tool


class CertificateCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = ftpservers.make_temp("tls")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.certificates = ftpservers.Certificates(cls.folder)
        cls.server = ftpservers.Vsftpd(cls.folder, cls.certificates, force_tls=True)
        cls.addClassCleanup(cls.server.stop)
        cls.source = os.path.join(cls.folder, "source")
        os.makedirs(os.path.join(cls.source, "css"))
        with open(os.path.join(cls.source, "css", "site.css"), "wb") as stream:
            stream.write(b"body {}\n")

    def test_the_test_ca_lets_it_publish_over_tls(self):
        result = run_tool(self.server, self.source, "trusted", "-cacert=" + self.certificates.ca)
        self.assertEqual(result.code, 0, result)
        self.assertIn("connected over TLS, server certificate verified", result.lines)
        self.assertIn("[1/1] css/site.css 8 B", result.lines)
        with open(self.server.remote("trusted", "css", "site.css"), "rb") as stream:
            self.assertEqual(stream.read(), b"body {}\n")

    def test_a_rejected_certificate_is_5_and_nothing_is_sent(self):
        cases = [
            ("the system store does not know the test CA", "system", [], None),
            ("another CA signed nothing of the server's", "other",
             ["-cacert=" + self.certificates.other_ca], None),
            ("the certificate names 127.0.0.1, not localhost", "name",
             ["-cacert=" + self.certificates.ca], "localhost:%d" % self.server.port),
        ]
        for why, dest, extra, host in cases:
            with self.subTest(why):
                result = run_tool(self.server, self.source, dest, *extra, host=host)
                self.assertEqual(result.code, 5, result)
                self.assertNotIn(PASSWORD, result.output)
                self.assertTrue(result.lines[-1].startswith("ftpdeploy: TLS failure with "),
                                result)
                self.assertFalse([line for line in result.lines if line.startswith("warning:")])
                self.assertFalse(os.path.exists(self.server.remote(dest)))

    def test_a_missing_ca_file_is_5(self):
        result = run_tool(self.server, self.source, "nofile",
                          "-cacert=" + os.path.join(self.folder, "missing.pem"))
        self.assertEqual(result.code, 5, result)
        self.assertFalse(os.path.exists(self.server.remote("nofile")))


if __name__ == "__main__":
    unittest.main()
