"""ftpdeploy and TLS against vsftpd, which requires TLS for the login and
for every data connection: a certificate the check rejects is exit 5 and
nothing is sent."""
import os
import shutil
import subprocess
import unittest

import ftpservers
import test_chain
from ftpservers import PASSWORD, run_tool, write

WAYS = ("the host's cacert attribute in the platform file, with -cacert=FILE, or with"
        " SSL_CERT_FILE")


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
        # Only a CA that is not trusted is told how to trust one.
        result = run_tool(self.server, self.source, "system")
        self.assertIn(WAYS, result.lines[-1])
        result = run_tool(self.server, self.source, "name", "-cacert=" + self.certificates.ca,
                          host="localhost:%d" % self.server.port)
        self.assertNotIn(WAYS, result.lines[-1])

    def test_curls_variables_name_the_ca_when_no_cacert_is_given(self):
        folder = os.path.join(self.folder, "hashed")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(self.certificates.ca, os.path.join(folder, "ca.pem"))
        subprocess.run(["openssl", "rehash", folder], check=True, timeout=30)
        for variable, value in (("SSL_CERT_FILE", self.certificates.ca),
                                ("CURL_CA_BUNDLE", self.certificates.ca),
                                ("SSL_CERT_DIR", folder)):
            with self.subTest(variable):
                dest = "by-" + variable
                result = run_tool(self.server, self.source, dest, environment={variable: value})
                self.assertEqual(result.code, 0, result)
                self.assertIn("connected over TLS, server certificate verified", result.lines)
                self.assertTrue(os.path.exists(self.server.remote(dest, "css", "site.css")))
        # -cacert wins, and CURL_CA_BUNDLE over SSL_CERT_FILE, as with curl.
        for extra, environment in (
                (["-cacert=" + self.certificates.other_ca], {"SSL_CERT_FILE": self.certificates.ca}),
                ([], {"CURL_CA_BUNDLE": self.certificates.other_ca,
                      "SSL_CERT_FILE": self.certificates.ca})):
            result = run_tool(self.server, self.source, "not-this", *extra, environment=environment)
            self.assertEqual(result.code, 5, result)
        self.assertFalse(os.path.exists(self.server.remote("not-this")))

    def test_a_ca_file_that_holds_no_certificate_is_5_naming_it(self):
        garbage = os.path.join(self.folder, "garbage.pem")
        write(garbage, b"this is no certificate\n")
        for extra, environment in ((["-cacert=" + garbage], None), ([], {"SSL_CERT_FILE": garbage})):
            result = run_tool(self.server, self.source, "garbage", *extra, environment=environment)
            self.assertEqual(result.code, 5, result)
            self.assertIn(garbage, result.lines[-1])
        self.assertFalse(os.path.exists(self.server.remote("garbage")))

    def test_rtq_deploy_trusts_the_ca_of_the_platforms_cacert_attribute(self):
        base = os.path.join(self.folder, "project")
        test_chain.prepare_example(base, self.server, "chain")
        write(os.path.join(base, "trust", "ca.pem"), ftpservers.read_bytes(self.certificates.ca))
        test_chain.replace_in(os.path.join(base, "web.platform"), 'user=',
                              'cacert="trust/ca.pem" user=')
        code, output, error = test_chain.rtq_deploy(base)
        self.assertEqual(code, 0, output + error)
        self.assertIn("connected over TLS, server certificate verified", output)
        self.assertTrue(os.path.exists(self.server.remote("chain", "css", "site.css")))

    def test_a_missing_ca_file_is_5(self):
        result = run_tool(self.server, self.source, "nofile",
                          "-cacert=" + os.path.join(self.folder, "missing.pem"))
        self.assertEqual(result.code, 5, result)
        self.assertFalse(os.path.exists(self.server.remote("nofile")))


if __name__ == "__main__":
    unittest.main()
