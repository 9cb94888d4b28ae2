"""The TLS rule of ftpdeploy against real servers: TLS is required unless
the host is given as ftp:// or is a loopback address. Servers that must
count as remote run in a network namespace pair of the test's own, behind a
relay that shows what crosses the control connection in the clear."""
import os
import shutil
import unittest

import ftpservers
from ftpservers import PASSWORD, run_tool

WARNING = ("warning: %s offers no TLS: the password and the files cross the network "
           "unencrypted")


def write_source(folder):
    source = os.path.join(folder, "source")
    os.makedirs(source)
    with open(os.path.join(source, "index.html"), "wb") as stream:
        stream.write(b"<h1>hi</h1>\n")
    return source


class Remote(unittest.TestCase):
    """A namespace pair with a certificate for the server side's address."""

    @classmethod
    def setUpClass(cls):
        cls.folder = ftpservers.make_temp(cls.__name__)
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        # The servers' accounts reach their homes below it.
        os.chmod(cls.folder, 0o755)
        cls.namespace = ftpservers.NamespacePair()
        # Torn down last, after the servers in it.
        cls.addClassCleanup(cls.namespace.stop)
        cls.address = cls.namespace.SERVER_ADDRESS
        cls.certificates = ftpservers.Certificates(cls.folder, [cls.address])
        cls.source = write_source(cls.folder)

    @classmethod
    def start(cls, name, **options):
        folder = os.path.join(cls.folder, name)
        os.makedirs(folder)
        server = ftpservers.Vsftpd(folder, cls.certificates, address=cls.address,
                                   namespace=cls.namespace, relayed=True, **options)
        cls.addClassCleanup(server.stop)
        return server

    @classmethod
    def relay(cls, server, strip_tls=False):
        relay = ftpservers.Relay(server.folder, cls.namespace, server, strip_tls=strip_tls)
        cls.addClassCleanup(relay.stop)
        return relay

    def deploy(self, relay, form, dest):
        """A run through the relay with the host written as form; what the
        relay read in the clear and the logins the server saw during it."""
        seen = len(relay.commands())
        logins = relay.server.logins()
        result = run_tool(relay.server, self.source, dest, "-cacert=" + self.certificates.ca,
                          host=form % relay.host(), namespace=self.namespace)
        return result, relay.commands()[seen:], relay.server.logins() - logins

    def check_refused_before_user(self, result, relay, clear):
        self.assertEqual(result.code, 5, result)
        self.assertNotIn("USER", clear, result)
        self.assertNotIn("PASS", clear, result)
        self.assertNotIn(PASSWORD, result.output)
        self.assertFalse([line for line in result.lines if line.startswith("warning:")], result)
        self.assertTrue(result.lines[-1].startswith("ftpdeploy: TLS failure with %s: "
                                                    % relay.host()), result)


class SchemeRule(Remote):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tls_relay = cls.relay(cls.start("tls", force_tls=True))
        cls.plain_relay = cls.relay(cls.start("plain", tls=False, force_tls=False))

    def test_host_forms_against_a_server_with_and_without_tls(self):
        # form, TLS offered -> exit status, login over TLS, warning line
        cases = [
            ("%s", True, 0, "TLS", False),
            ("ftpes://%s", True, 0, "TLS", False),
            ("ftps://%s", True, 5, None, False),
            ("ftp://%s", True, 0, "TLS", False),
            ("%s", False, 5, None, False),
            ("ftpes://%s", False, 5, None, False),
            ("ftps://%s", False, 5, None, False),
            ("ftp://%s", False, 0, "plain", True),
        ]
        for number, (form, offers_tls, code, login, warned) in enumerate(cases):
            relay = self.tls_relay if offers_tls else self.plain_relay
            why = "%s, %s" % (form % "HOST", "TLS offered" if offers_tls else "no TLS")
            with self.subTest(why):
                dest = "site%d" % number
                result, clear, logins = self.deploy(relay, form, dest)
                self.assertEqual(result.code, code, result)
                self.assertNotIn(PASSWORD, result.output)
                self.assertEqual(WARNING % relay.host() in result.lines, warned, result)
                self.assertEqual(logins >= 1, login is not None, result)
                # USER and PASS cross in the clear only where plain FTP was allowed.
                self.assertEqual("USER" in clear, login == "plain", clear)
                self.assertEqual("PASS" in clear, login == "plain", clear)
                published = relay.server.remote(dest, "index.html")
                self.assertEqual(os.path.exists(published), code == 0, result)
                if login == "TLS":
                    self.assertIn("connected over TLS, server certificate verified", result.lines)
                if code == 5:
                    self.check_refused_before_user(result, relay, clear)
                if code == 5 and not offers_tls and not form.startswith("ftps"):
                    self.assertIn("the server offers no TLS", result.lines[-1])
                    self.assertIn("(server: 5", result.lines[-1])
                    self.assertTrue(result.lines[-1].endswith(
                        "To allow plain FTP, give the host as ftp://" + relay.host()), result)


class ImplicitTls(Remote):
    def test_ftps_publishes_over_implicit_tls(self):
        server = self.start("implicit", force_tls=True, implicit_tls=True)
        relay = self.relay(server)
        # The second run finds the file unchanged: listings and the state file work too.
        for expected in ("[1/1] index.html 12 B", "1 file unchanged on the server, not sent"):
            result, clear, logins = self.deploy(relay, "ftps://%s", "site")
            self.assertEqual(result.code, 0, result)
            self.assertIn(expected, result.lines)
            self.assertIn("connected over TLS, server certificate verified", result.lines)
            self.assertEqual(clear, [], result)
            self.assertTrue(relay.saw_tls())
            self.assertGreaterEqual(logins, 1)
        with open(server.remote("site", "index.html"), "rb") as stream:
            self.assertEqual(stream.read(), b"<h1>hi</h1>\n")


class ManInTheMiddle(Remote):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The server offers TLS and would take a plain login; the relay hides the TLS.
        cls.mitm = cls.relay(cls.start("tls", force_tls=False), strip_tls=True)

    def test_a_stripped_auth_tls_ends_the_run_before_user(self):
        for form in ("%s", "ftpes://%s"):
            with self.subTest(form):
                result, clear, logins = self.deploy(self.mitm, form, "site")
                self.check_refused_before_user(result, self.mitm, clear)
                self.assertEqual(logins, 0)
                self.assertIn("AUTH", clear)
                self.assertTrue(result.lines[-1].endswith(
                    "give the host as ftp://" + self.mitm.host()), result)
                self.assertFalse(os.path.exists(self.mitm.server.remote("site")))

    def test_ftp_scheme_publishes_in_the_clear_with_the_warning(self):
        result, clear, logins = self.deploy(self.mitm, "ftp://%s", "plain")
        self.assertEqual(result.code, 0, result)
        self.assertIn(WARNING % self.mitm.host(), result.lines)
        self.assertIn("USER", clear)
        self.assertGreaterEqual(logins, 1)
        with open(self.mitm.server.remote("plain", "index.html"), "rb") as stream:
            self.assertEqual(stream.read(), b"<h1>hi</h1>\n")


class LookedUpNames(Remote):
    """A loopback text that the resolver reads as a name: an /etc/hosts of
    the test's own, bind-mounted in a mount namespace of the tool's own,
    maps it to the server side of the pair, behind the relay."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.plain_relay = cls.relay(cls.start("plain", tls=False, force_tls=False))
        cls.hosts = os.path.join(cls.folder, "hosts")
        with open(cls.hosts, "w") as stream:
            stream.write("127.0.0.1 localhost\n%s 127.0.0.08 ftp.loopback.test\n" % cls.address)

    def client_command(self, command):
        """The tool in the client namespace, seeing the test's /etc/hosts."""
        return self.namespace.client_command(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             'mount --bind "$0" /etc/hosts && exec "$@"', self.hosts] + list(command))

    def test_plain_ftp_goes_only_to_a_loopback_address_whatever_the_text(self):
        relay = self.plain_relay
        # A loopback text that leads elsewhere says why; a name counts as remote anyway.
        for name, why in (("127.0.0.08", "is not a loopback address"),
                          ("ftp.loopback.test", "the server offers no TLS")):
            with self.subTest(name):
                host = "%s:%d" % (name, relay.port)
                seen = len(relay.commands())
                logins = relay.server.logins()
                namespace = type("Wrapped", (), {"client_command": lambda _, c: self.client_command(c)})()
                dest = "site-" + name
                result = run_tool(relay.server, self.source, dest, host=host, namespace=namespace)
                clear = relay.commands()[seen:]
                # It reached the server side: the mapping held.
                self.assertIn("AUTH", clear, result)
                self.assertEqual(result.code, 5, result)
                self.assertNotIn("USER", clear, result)
                self.assertNotIn("PASS", clear, result)
                self.assertEqual(relay.server.logins() - logins, 0)
                self.assertFalse([line for line in result.lines if line.startswith("warning:")],
                                 result)
                self.assertTrue(result.lines[-1].startswith("ftpdeploy: TLS failure with %s: "
                                                            % host), result)
                self.assertIn(why, result.lines[-1])
                self.assertFalse(os.path.exists(relay.server.remote(dest)))


class ProtectionRefused(unittest.TestCase):
    def test_a_refused_prot_p_is_5_after_one_login_over_tls(self):
        folder = ftpservers.make_temp("prot")
        self.addCleanup(shutil.rmtree, folder, True)
        certificates = ftpservers.Certificates(folder)
        server = ftpservers.HostileFtpd(folder, certificates, refuse_prot=True)
        self.addCleanup(server.stop)
        source = write_source(folder)
        # Loopback without a scheme: plain FTP would be allowed, but not this way.
        result = run_tool(server, source, "site", "-cacert=" + certificates.ca)
        self.assertEqual(result.code, 5, result)
        self.assertEqual(server.passwords(), ["TLS"], result)
        self.assertNotIn(PASSWORD, result.output)
        self.assertFalse([line for line in result.lines if line.startswith("warning:")], result)
        self.assertEqual(result.lines[-1],
                         "ftpdeploy: TLS failure with %s: the server refused to protect the file "
                         "transfers with TLS (PROT P) (server: 534 PROT P refused by policy.)"
                         % server.host(), result)
        self.assertFalse(os.path.exists(server.remote("site")))


if __name__ == "__main__":
    unittest.main()
