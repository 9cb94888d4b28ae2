"""The Windows ftpdeploy.exe under Wine with names and values outside ASCII,
run by hand (its wide command line) against pyftpdlib on loopback, which
reads every command as UTF-8: credentials, names and the destination must
arrive byte for byte as the Linux build sends them; the source folder, the
skip folder and the profile's known_hosts are found by their wide names.

Each case runs under every ANSI code page that scripts/wine-env.sh built a
locale for (RTQ_WINE_LOCALES: 1252, 1251, 932), else under the prefix's own.

Runs in the Wine prefix of scripts/wine-env.sh, with these set:
  RTQ_WINE    the wine program
  FTPDEPLOY   build-win32's ftpdeploy.exe
"""
import os
import re
import shutil
import subprocess
import unittest

import ftpservers
from ftpservers import Result, write
from test_wine_chain import published_files, variable, windows_path

USER = "\u00fcser"                       # üser
PASSWORD = "p\u00e4ssw\u00f6rd\u20ac"    # pässwörd€

# Names from the ANSI code page 1252 and from outside it.
SOURCE_FILES = {
    "caf\u00e9.txt": b"cafe\n",
    "\u20acuro.txt": b"euro\n",
    os.path.join("\u0416", "\u0444\u0430\u0439\u043b.txt"): b"file\n",
    os.path.join("\u65e5\u672c", "\u8a9e.txt"): b"word\n",
}


def ansi_code_page():
    """The ANSI code page Wine takes from the locale of this process."""
    done = subprocess.run([variable("RTQ_WINE"), "reg", "query",
                           r"HKLM\System\CurrentControlSet\Control\Nls\CodePage", "/v", "ACP"],
                          stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60, check=True)
    found = re.search(r"ACP\s+REG_SZ\s+(\d+)", done.stdout.decode(errors="replace"))
    if not found:
        raise RuntimeError("no ACP in the prefix's registry: %r" % done.stdout)
    return int(found.group(1))


def code_pages():
    """(code page, environment) for each code page of wine-env.sh's locales."""
    locales = os.environ.get("RTQ_WINE_LOCALES", "").split()
    if not locales:
        return [(ansi_code_page(), {})]
    return [(int(code_page), {"LOCPATH": variable("RTQ_WINE_LOCPATH"), "LC_ALL": locale})
            for code_page, locale in (entry.split("=", 1) for entry in locales)]


def fits(text, code_page):
    try:
        text.encode("cp%d" % code_page)
        return True
    except (UnicodeEncodeError, LookupError):
        return False


def wine_ftpdeploy(arguments, environment=None):
    done = subprocess.run([variable("RTQ_WINE"), variable("FTPDEPLOY")] + arguments,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=120,
                          env=ftpservers.tool_environment(extra=environment))
    return Result(done.returncode, done.stdout.decode("utf-8", errors="replace"))


class NonAsciiUnderWine(unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(os.path.join(variable("WINEPREFIX"), "system.reg")):
            raise RuntimeError("WINEPREFIX is no Wine prefix: source scripts/wine-env.sh")
        self.folder = ftpservers.make_temp("wine-unicode")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start_server(self, user="deployer", password=ftpservers.PASSWORD):
        server = ftpservers.Pyftpdlib(os.path.join(self.folder, "server"), user=user,
                                      password=password)
        self.addCleanup(server.stop)
        return server

    def each_code_page(self):
        """The environment of each code page, and a folder of its own (its
        name shows the code page in a failure's output)."""
        return [(environment, os.path.join(self.folder, "cp%d" % code_page))
                for code_page, environment in code_pages()]

    def arguments(self, server, source, dest, skip="", password=None, host=None):
        """The executer's options; without a password, FTPDEPLOY_PASSWORD holds it."""
        return (["-source=" + windows_path(source), "-dest=" + dest,
                 "-Host=" + (host or server.host()), "-UserName=" + server.user] +
                ([] if password is None else ["-Password=" + password]) +
                ["-skip:directory=" + skip, "-retrypause=50"])

    def test_names_credentials_and_the_destination_go_out_as_utf8(self):
        server = self.start_server(USER, PASSWORD)
        source = os.path.join(self.folder, "source")
        for name, data in SOURCE_FILES.items():
            write(os.path.join(source, name), data)
        expected = published_files(source)
        cases = [("-Password", "ziel\u00e9\u20ac/\u0416", {}, PASSWORD),
                 ("FTPDEPLOY_PASSWORD", "ziel\u00e9\u20ac/\u65e5\u672c",
                  {"FTPDEPLOY_PASSWORD": PASSWORD}, None)]
        for index, (environment, _) in enumerate(self.each_code_page()):
            for how, folder, variables, password in cases:
                dest = "%s-%d" % (folder, index)
                result = wine_ftpdeploy(self.arguments(server, source, dest, password=password),
                                        dict(environment, **variables))
                self.assertEqual(result.code, 0, (how, environment, result))
                self.assertNotIn(PASSWORD, result.output)
                self.assertIn("ftpdeploy: publishing %s to " % windows_path(source), result.output)
                # pyftpdlib decodes each command as UTF-8 (a byte that is none
                # becomes U+FFFD): the names on its disk are the bytes it got.
                target = os.path.join(server.root, *dest.split("/"))
                published = published_files(target)
                published.pop(".ftpdeploy-state", None)
                self.assertEqual(published, expected)
                for name in expected:
                    self.assertRegex(result.output, r"(?m)^\[\d/4\] %s \d"
                                     % re.escape(name.replace(os.sep, "/")))
        self.assertIn("USER '%s' logged in" % USER, ftpservers.read(server.log))

    def test_a_source_folder_with_a_non_ascii_name(self):
        server = self.start_server()
        # Each outside some of the code pages: CJK, the euro, Cyrillic, an umlaut.
        for environment, folder in self.each_code_page():
            for name in ("\u65e5\u672c\u8a9e", "\u20acuro",
                         "\u0418\u0432\u0430\u043d\u043e\u0432", "M\u00fcller"):
                source = os.path.join(folder, name, "shop")
                write(os.path.join(source, "index.html"), name.encode())
                dest = "site-%d" % len(os.listdir(server.root))
                result = wine_ftpdeploy(self.arguments(server, source, dest,
                                                       password=ftpservers.PASSWORD), environment)
                self.assertEqual(result.code, 0, result)
                self.assertIn(windows_path(source), result.output)
                self.assertEqual(ftpservers.read_bytes(os.path.join(server.root, dest,
                                                                    "index.html")),
                                 name.encode())

    def test_a_best_fit_twin_of_the_source_is_never_published(self):
        # Under 932 the ANSI form of Müller is Muller, the folder beside it.
        server = self.start_server()
        for environment, folder in self.each_code_page():
            source = os.path.join(folder, "\u65e5\u672c\u8a9e-M\u00fcller")
            write(os.path.join(source, "index.html"), b"real\n")
            write(os.path.join(folder, "\u65e5\u672c\u8a9e-Muller", "index.html"), b"twin\n")
            dest = "site-%d" % len(os.listdir(server.root))
            result = wine_ftpdeploy(self.arguments(server, source, dest,
                                                   password=ftpservers.PASSWORD), environment)
            self.assertEqual(result.code, 0, result)
            self.assertEqual(published_files(os.path.join(server.root, dest)).get("index.html"),
                             b"real\n")

    def test_the_skip_folder_in_another_letter_case(self):
        server = self.start_server()
        source = os.path.join(self.folder, "source")
        write(os.path.join(source, "index.html"), b"home\n")
        write(os.path.join(source, "Daten_\u00e4", "kunden.db"), b"secret\n")
        # Its lookalike is another folder, and is published.
        write(os.path.join(source, "Daten_a", "kunden.db"), b"public\n")
        write(os.path.join(source, "\u0414\u0430\u043d\u043d\u044b\u0435", "base.db"), b"secret\n")
        for environment, _ in self.each_code_page():
            for skip, skipped in (("DATEN_\u00c4", "Daten_\u00e4"),
                                  ("\u0434\u0430\u043d\u043d\u044b\u0435",
                                   "\u0414\u0430\u043d\u043d\u044b\u0435")):
                dest = "site-%d" % len(os.listdir(server.root))
                result = wine_ftpdeploy(self.arguments(server, source, dest, skip=skip,
                                                       password=ftpservers.PASSWORD), environment)
                self.assertEqual(result.code, 0, result)
                self.assertIn("skipped folder %s/ (-skip:directory)" % skipped, result.lines,
                              result)
                self.assertNotIn("note: no folder", result.output)
                published = published_files(os.path.join(server.root, dest))
                published.pop(".ftpdeploy-state", None)
                self.assertNotIn(os.path.join(skipped, os.listdir(os.path.join(source, skipped))[0]),
                                 published)
                self.assertEqual(published[os.path.join("Daten_a", "kunden.db")], b"public\n")
                self.assertEqual(len(published), 3, sorted(published))

    def test_a_ca_bundle_under_a_non_ascii_name(self):
        # Wine's trust store knows no test CA: only the bundle read verifies.
        # Wine's Schannel matches no IP address in a certificate: a name it is.
        certificates = ftpservers.Certificates(self.folder, ("localhost",))
        server = ftpservers.HostileFtpd(os.path.join(self.folder, "tls"), certificates)
        self.addCleanup(server.stop)
        source = os.path.join(self.folder, "source")
        write(os.path.join(source, "index.html"), b"home\n")
        cases = [("\u65e5\u672c\u8a9e", certificates.ca, True),
                 ("M\u00fcller", certificates.ca, True),
                 ("\u0418\u0432\u0430\u043d\u043e\u0432", certificates.other_ca, False),
                 ("\u20acuro", None, False)]
        for environment, folder in self.each_code_page():
            for name, ca, verified in cases:
                bundle = os.path.join(folder, name, "ca.pem")
                if ca:
                    write(bundle, ftpservers.read_bytes(ca))
                before = len(server.passwords())
                result = wine_ftpdeploy(
                    self.arguments(server, source, "site", password=ftpservers.PASSWORD,
                                   host="localhost:%d" % server.port)
                    + ["-cacert=" + windows_path(bundle)], environment)
                if verified:
                    self.assertIn("connected over TLS, server certificate verified", result.lines,
                                  result)
                    sent = server.passwords()[before:]
                    self.assertEqual(set(sent), {"TLS"}, sent)
                else:
                    self.assertEqual(result.code, 5, result)
                    self.assertTrue(result.lines[-1].startswith("ftpdeploy: TLS failure with "),
                                    result)
                    self.assertEqual(server.passwords()[before:], [])


if __name__ == "__main__":
    unittest.main()
