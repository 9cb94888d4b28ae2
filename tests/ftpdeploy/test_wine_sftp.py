"""The Windows ftpdeploy.exe over SFTP under Wine, against OpenSSH's sshd on
loopback (sshservers.py) with its default algorithms: the tool's libcurl has
libssh2 on OpenSSL's libcrypto linked in, so it checks Ed25519 and ECDSA host
keys and makes sshd's curve25519 and ECDH key exchanges, none of which
Wine's bcrypt would give it.

Without -knownhosts the tool reads %USERPROFILE%\\.ssh\\known_hosts, which is
in the Wine prefix (C:\\users\\<user>); the other cases give -knownhosts.

Runs as root (sshd's account), in the Wine prefix of scripts/wine-env.sh,
with these set:
  RTQ_WINE    the wine program
  FTPDEPLOY   build-win32's ftpdeploy.exe
  RTQ_DEPLOY  build-win32's rtq-deploy.exe, with ftpdeploy.exe beside it
"""
import os
import re
import shutil
import subprocess
import unittest

import ftpservers
import sshservers
import test_sftp
from ftpservers import PASSWORD, Result, write
from test_chain import prepare_example
from test_wine_chain import (EMPTY_FOLDER, EXTRA_FILES, published_files, variable,
                             windows_path, wine_rtq_deploy)
from test_wine_unicode import code_pages, fits

# The host keys sshd offers: its first, then the others.
KEY_KINDS = ("ed25519", "ecdsa")
KEY_PASSPHRASE = "wine passphrase 3"


def wine_profile():
    """The prefix's own folder of %USERPROFILE%."""
    done = subprocess.run([variable("RTQ_WINE"), "cmd.exe", "/c", "echo", "%USERPROFILE%"],
                          stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60,
                          check=True)
    profile = done.stdout.decode().strip()
    if not re.match(r"^C:\\", profile):
        raise RuntimeError("USERPROFILE is not on C: in the prefix: %r" % profile)
    return profile, os.path.join(variable("WINEPREFIX"), "drive_c", *profile[3:].split("\\"))


class SftpUnderWine(unittest.TestCase):
    """One sshd for the class, with an Ed25519 and an ECDSA host key; each
    test publishes to a folder of its own."""

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(variable("WINEPREFIX"), "system.reg")):
            raise RuntimeError("WINEPREFIX is no Wine prefix: source scripts/wine-env.sh")
        cls.folder = ftpservers.make_temp("wine-sftp")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        # Login keys the account accepts beside its password: one plain, one encrypted.
        cls.login_keys = {name: os.path.join(cls.folder, "login_" + name) for name in
                          ("plain", "encrypted")}
        for name, path in cls.login_keys.items():
            ftpservers.run(["ssh-keygen", "-q", "-t", "ed25519", "-C", "", "-f", path, "-N",
                            KEY_PASSPHRASE if name == "encrypted" else ""])
        authorized = os.path.join(cls.folder, "authorized_keys")
        write(authorized, b"".join(ftpservers.read_bytes(path + ".pub")
                                   for path in cls.login_keys.values()))
        cls.server = sshservers.Sshd(cls.folder, key_kind=KEY_KINDS[0],
                                     more_key_kinds=KEY_KINDS[1:], authorized_keys=authorized)
        cls.addClassCleanup(cls.server.stop)

    def setUp(self):
        self.dest = self.id().split(".")[-1]
        self.source = os.path.join(self.folder, "source-" + self.dest)
        write(os.path.join(self.source, "index.html"), b"<p>home</p>\n")

    def public_key(self, kind):
        return self.server.public_key(None if kind == KEY_KINDS[0] else kind)

    def known_hosts(self, name, *public_keys):
        """A known_hosts file of the test's with those keys for the server."""
        path = os.path.join(self.folder, "%s-%s" % (self.dest, name))
        write(path, "".join(sshservers.known_hosts_line(self.server.address, self.server.port, key)
                            for key in public_keys).encode())
        return path

    def wine_ftpdeploy(self, known_hosts, *extra, password=PASSWORD, environment=None):
        arguments = ftpservers.tool_arguments(self.server, windows_path(self.source), self.dest,
                                              "-knownhosts=" + windows_path(known_hosts),
                                              "-timeout=20", *extra, password=password)
        done = subprocess.run([variable("RTQ_WINE")] + arguments, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=120,
                              env=ftpservers.tool_environment(extra=environment))
        result = Result(done.returncode, done.stdout.decode("utf-8", errors="replace"))
        if password:
            self.assertNotIn(password, result.output, "the password shows")
        self.assertNotIn(KEY_PASSPHRASE, result.output, "the passphrase shows")
        return result

    # Each file's inode below the test's folder on the server.
    files_on_server = test_sftp.SftpCase.files_on_server

    def assert_refused_before_the_password(self, result, since, kinds, changed):
        """Status 5, one line naming the key sshd showed (one of kinds) by
        type and SHA256 fingerprint, and no password in sshd's log."""
        self.assertEqual(result.code, 5, result)
        lines = [line for line in result.lines if line.startswith("ftpdeploy: host key")]
        self.assertEqual(len(lines), 1, result)
        shown = []
        for kind in kinds:
            name, fingerprint = sshservers.fingerprint(self.public_key(kind))
            with open(self.public_key(kind)) as stream:
                key_type = stream.read().split()[0]
            if "%s %s" % (key_type, fingerprint) in lines[0]:
                shown.append(name)
        self.assertEqual(len(shown), 1, lines[0])
        self.assertIn("differs" if changed else "is not known", lines[0])
        self.assertIn("ssh-keyscan -p %d 127.0.0.1 >> " % self.server.port, lines[0])
        self.assertEqual(self.server.password_tries(since), [], "the password reached sshd")
        self.assertFalse(os.path.exists(self.server.remote(self.dest)))

    def test_rtq_deploy_publishes_the_tree_over_sftp_and_then_sends_nothing(self):
        project = os.path.join(self.folder, "project")
        # Below the account's home: the root's /site is not the account's to write.
        prepare_example(project, self.server, self.dest)
        source = os.path.join(project, ".deploy", "default", "web.platform")
        for name, data in EXTRA_FILES.items():
            write(os.path.join(source, name), data)
        os.makedirs(os.path.join(source, EMPTY_FOLDER))
        base = windows_path(project) + "\\"

        # rtq-deploy gives no -knownhosts: the profile's file is read, and
        # without it the key is not known.
        profile, folder = wine_profile()
        known_hosts = os.path.join(folder, ".ssh", "known_hosts")
        self.assertFalse(os.path.exists(known_hosts), "the prefix has a known_hosts already")
        self.addCleanup(shutil.rmtree, os.path.dirname(known_hosts), True)
        since = self.server.log_size()
        code, output, error = wine_rtq_deploy(base)
        self.assertEqual(code, 1, output)
        self.assertEqual(error, "rtq-deploy: deployment failed: web.platform: "
                                "ftpdeploy.exe exited with status 5\n")
        self.assertIn(" >> %s\\.ssh\\known_hosts" % profile, output)
        self.assertEqual(self.server.password_tries(since), [], "the password reached sshd")

        os.makedirs(os.path.dirname(known_hosts))
        self.server.known_hosts(known_hosts)
        code, output, error = wine_rtq_deploy(base)
        self.assertEqual((code, error), (0, "rtq-deploy: deployment succeeded\n"), output)
        self.assertIn("connected over SSH, host key verified", output)
        self.assertNotIn(PASSWORD, output + error)
        expected = published_files(source)
        del expected[os.path.join("App_Data", "orders.db")]
        self.assertEqual(len(expected), 5)
        for name in expected:
            shown = re.escape(name.replace(os.sep, "/"))
            self.assertRegex(output, r"(?m)^\[\d/%d\] %s \d" % (len(expected), shown))
        # Exactly the tree, byte for byte, and the tool's record: no skipped
        # folder, no temporary file.
        published = published_files(self.server.remote(self.dest))
        state = published.pop(".ftpdeploy-state", b"")
        self.assertTrue(state.startswith(b"ftpdeploy-state "), state[:40])
        self.assertEqual(published, expected)
        self.assertTrue(os.path.isdir(self.server.remote(self.dest, EMPTY_FOLDER)))

        before = self.files_on_server()
        code, output, error = wine_rtq_deploy(base)
        self.assertEqual((code, error), (0, "rtq-deploy: deployment succeeded\n"), output)
        self.assertIn("%d files unchanged on the server, not sent" % len(expected), output)
        self.assertEqual(self.files_on_server(), before, "the unchanged run wrote a file again")

    def test_the_known_hosts_entry_decides_the_host_key_checked(self):
        # With one type of the server's keys known, the tool asks for that
        # type: sshd offers both, and either alone is enough.
        for kind in KEY_KINDS:
            with self.subTest(kind=kind):
                shutil.rmtree(self.server.remote(self.dest), True)
                result = self.wine_ftpdeploy(self.known_hosts(kind, self.public_key(kind)))
                self.assertEqual(result.code, 0, result)
                self.assertIn("connected over SSH, host key verified", result.lines)
                self.assertEqual(ftpservers.read_bytes(self.server.remote(self.dest, "index.html")),
                                 b"<p>home</p>\n")

    def test_an_unknown_or_changed_key_is_5_before_the_password(self):
        other = os.path.join(self.folder, "other_key")
        sshservers.make_host_key(other, KEY_KINDS[0])
        cases = [("empty", self.known_hosts("empty"), KEY_KINDS, False),
                 ("missing", os.path.join(self.folder, "no such file"), KEY_KINDS, False),
                 # The entry's type is asked for, and its key is not sshd's.
                 ("changed", self.known_hosts("changed", other + ".pub"), KEY_KINDS[:1], True)]
        for name, known_hosts, kinds, changed in cases:
            with self.subTest(known_hosts=name):
                since = self.server.log_size()
                self.assert_refused_before_the_password(self.wine_ftpdeploy(known_hosts), since,
                                                        kinds, changed)

    def wine_ftpdeploy_with_profile(self, profile, environment):
        """ftpdeploy.exe without -knownhosts, with USERPROFILE=profile: Wine
        sets the variable itself for a program it starts, so cmd.exe sets it
        for the tool, and the password goes through the environment, out of
        cmd.exe's reach."""
        arguments = ftpservers.tool_arguments(self.server, windows_path(self.source), self.dest,
                                              "-timeout=20")
        tool = [windows_path(arguments[0])] + [argument for argument in arguments[1:]
                                               if not argument.startswith("-Password=")]
        done = subprocess.run([variable("RTQ_WINE"), "cmd.exe", "/c",
                               "set", "USERPROFILE=%s&&" % profile] + tool,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=120,
                              env=ftpservers.tool_environment(password=PASSWORD,
                                                              extra=environment))
        return Result(done.returncode, done.stdout.decode("utf-8", errors="replace"))

    def test_the_known_hosts_of_a_non_ascii_profile(self):
        """The profile's known_hosts is found by its wide name; the best-fit
        twin beside it (Muller for Müller) is never read. A profile the ANSI
        code page cannot hold is no name libssh2 can open: one clear line,
        never a '?' or a best-fit letter in its place."""
        users = os.path.join(variable("WINEPREFIX"), "drive_c", "users")
        other = os.path.join(self.folder, "twin_key")
        sshservers.make_host_key(other, KEY_KINDS[0])
        right = self.public_key(KEY_KINDS[0])
        # The profile, its key, its twin's key, and the status when the
        # profile fits the code page.
        cases = [("M\u00fcller", right, ("Muller", other + ".pub"), 0),
                 # Without a file of its own, the twin's right key does not count.
                 ("Sch\u00e4fer", None, ("Schafer", right), 5),
                 ("\u65e5\u672c\u8a9e", right, None, 0)]
        for name, key, twin, status in cases:
            for folder, public_key in ((name, key),) + ((twin,) if twin else ()):
                self.addCleanup(shutil.rmtree, os.path.join(users, folder), True)
                if public_key:
                    write(os.path.join(users, folder, ".ssh", "known_hosts"),
                          sshservers.known_hosts_line(self.server.address, self.server.port,
                                                      public_key).encode())
        for code_page, environment in code_pages():
            for name, key, twin, status in cases:
                with self.subTest(code_page=code_page, profile=name):
                    shutil.rmtree(self.server.remote(self.dest), True)
                    profile = "C:\\users\\" + name
                    since = self.server.log_size()
                    result = self.wine_ftpdeploy_with_profile(profile, environment)
                    if not fits(name, code_page):
                        self.assertEqual(result.code, 2, result)
                        self.assertNotIn("?", result.output)
                        self.assertIn(
                            "ftpdeploy: the path of the known_hosts file %s\\.ssh\\known_hosts "
                            "holds a character that the ANSI code page (%d) cannot hold, and "
                            "libssh2 opens the file by that code page: give -knownhosts=FILE with "
                            "a path the code page holds" % (profile, code_page), result.lines,
                            result)
                        self.assertEqual(self.server.password_tries(since), [],
                                         "the password reached sshd")
                    elif status == 0:
                        self.assertEqual(result.code, 0, result)
                        self.assertIn("connected over SSH, host key verified", result.lines)
                    else:
                        self.assert_refused_before_the_password(result, since, KEY_KINDS, False)
                        self.assertIn(" in %s\\.ssh\\known_hosts;" % profile, result.output)

    def test_a_wrong_password_is_4(self):
        known_hosts = self.known_hosts("known", self.public_key(KEY_KINDS[0]))
        since = self.server.log_size()
        result = self.wine_ftpdeploy(known_hosts, password="not " + PASSWORD)
        self.assertEqual(result.code, 4, result)
        self.assertIn("refused the login of %s" % self.server.user, result.output)
        self.assertTrue(self.server.password_tries(since), "no password reached sshd")
        self.assertFalse(os.path.exists(self.server.remote(self.dest)))

    def test_a_key_file_logs_in_without_a_password_and_an_encrypted_one_with_its_passphrase(self):
        known_hosts = self.known_hosts("known", self.public_key(KEY_KINDS[0]))
        for name, environment in (("plain", None),
                                  ("encrypted", {"FTPDEPLOY_KEY_PASSPHRASE": KEY_PASSPHRASE})):
            with self.subTest(name):
                shutil.rmtree(self.server.remote(self.dest), True)
                key = "-identity=" + windows_path(self.login_keys[name])
                since = self.server.log_size()
                result = self.wine_ftpdeploy(known_hosts, key, password="",
                                             environment=environment)
                self.assertEqual(result.code, 0, result)
                self.assertEqual(ftpservers.read_bytes(self.server.remote(self.dest, "index.html")),
                                 b"<p>home</p>\n")
                self.assertIn("Accepted publickey", ftpservers.read(self.server.log)[since:])
        # Without the passphrase the encrypted key is not tried, and there is no password.
        result = self.wine_ftpdeploy(known_hosts, "-identity=" +
                                     windows_path(self.login_keys["encrypted"]), password="")
        self.assertEqual(result.code, 4, result)
        self.assertIn("encrypted, and FTPDEPLOY_KEY_PASSPHRASE is not set", result.output)


if __name__ == "__main__":
    unittest.main()
