"""ftpdeploy publishing to real servers: vsftpd over FTPS (no MFMT, no MLSD:
the state file keeps runs incremental) and pyftpdlib over plain FTP (MFMT
and MLSD). The same behaviour is asserted on both."""
import os
import re
import shutil
import socket
import unittest

import ftpservers
import test_removal
from ftpservers import PASSWORD, read_bytes, run_tool, write

PROGRESS = re.compile(r"^\[(\d+)/(\d+)\] (.+) (\d+(?:\.\d)? (?:B|KiB|MiB|GiB))( would be sent)?$")

# Every line the tool writes in these runs, so that a line torn apart by
# another thread shows.
KNOWN_LINES = [
    PROGRESS,
    re.compile(r"^ftpdeploy: publishing .+ to 127\.0\.0\.1:\d+ as \S+$"),
    re.compile(r"^skipped folder App_Data/ \(-skip:directory\)$"),
    re.compile(r"^note: no folder App_Data below the source to skip$"),
    re.compile(r"^warning: 127\.0\.0\.1:\d+ offers no TLS: the password and the files cross "
               r"the network unencrypted$"),
    re.compile(r"^connected over TLS, server certificate verified$"),
    re.compile(r"^note: the server requires TLS session reuse, which fails with TLS 1\.3: "
               r"going on with TLS 1\.2$"),
    re.compile(r"^the server (sets file times \(MFMT\)|cannot set file times|"
               r"lists exact times \(MLSD\)): .+$"),
    re.compile(r"^(would create|created) folder .+$"),
    re.compile(r"^note: -whatif has not checked that the server lets \S+ create \S+.*$"),
    re.compile(r"^\d+ files? unchanged on the server, not sent$"),
    re.compile(r"^\d+ files? to send, \d+(\.\d)? (B|KiB|MiB)$"),
    re.compile(r"^sent \d+ files? \(.+\), \d+ unchanged, \d+ failed(, \d+ removed)?, in \d+\.\d s$"),
    re.compile(r"^whatif: .+$"),
    re.compile(r"^ftpdeploy: (published to|previewed) 127\.0\.0\.1:\d+ /.*$"),
    re.compile(r"^retry [23]/3 for .+ in \d+\.\d s on a new connection: .+$"),
    re.compile(r"^taking over the lock /(.+/)?\.ftpdeploy-lock of run \S+ of \S+ \(process \d+\)"
               r" since .+ UTC: that process no longer runs on this host$"),
    re.compile(r"^removed the temporary (.+/)?\.ftpdeploy-tmp-\S+ of an earlier run$"),
]

TREE = {
    "index.html": b"<h1>hello</h1>\n",
    "css/site.css": b"body { color: red }\n",
    "css/img/logo.png": bytes(range(256)) * 8,
    "dir \u00e4 b/f \u00fc.txt": "gr\u00fc\u00dfe\n".encode(),
    "names with  blanks.txt": b"blank\n",
    "empty.txt": b"",
    "sub/App_Data/kept.txt": b"only App_Data right below the source is left out\n",
    "App_Data/secret.db": b"must not be published\n",
}
EMPTY_FOLDERS = ["empty", "css/empty too"]
BIG_NAME = "big.bin"
BIG_SIZE = 6 * 1024 * 1024 + 123


# Names users give their files, each a chance to quote or split a command wrongly.
AWKWARD_TREE = {
    "with  blanks/a b c.txt": b"blanks\n",
    "-leading dash.txt": b"dash\n",
    "-dash folder/-x": b"dash in a folder\n",
    "#%&;'[]{}.txt": b"punctuation\n",
    "#%&;'[]{} folder/in it.txt": b"punctuation folder\n",
    "gr\u00fc\u00dfe/\u00e9t\u00e9 \u00f1 \u00f8.txt": "\u00e9t\u00e9\n".encode(),
    "\u65e5\u672c\u8a9e/\u6587\u4ef6 \u540d.txt": "\u65e5\u672c\n".encode(),
    "zero.txt": b"",
    "one/two/three/four/five/six/deep.txt": b"six levels down\n",
    "one/two/three/four/five/six/zero too.txt": b"",
}
AWKWARD_EMPTY_FOLDERS = ["empty folder", "one/two/three/four/five/six/empty"]
HUGE_NAME = "huge -#%.bin"
HUGE_SIZE = 50 * 1024 * 1024 + 7


def make_awkward_source(folder):
    """The awkward tree and one 50 MiB file; returns what must arrive, by path."""
    expected = dict(AWKWARD_TREE)
    expected[HUGE_NAME] = os.urandom(HUGE_SIZE)
    for path, content in expected.items():
        write(os.path.join(folder, path), content)
    for path in AWKWARD_EMPTY_FOLDERS:
        os.makedirs(os.path.join(folder, path), exist_ok=True)
    return expected


def size_text(size):
    if size < 1024:
        return "%d B" % size
    value = size / 1024.0
    units = ["KiB", "MiB", "GiB"]
    unit = 0
    while unit + 1 < len(units) and value >= 1023.95:
        value /= 1024.0
        unit += 1
    return "%.1f %s" % (value, units[unit])


def make_source(folder, big=True):
    """The source tree; returns what must arrive, by path."""
    expected = {}
    for path, content in TREE.items():
        write(os.path.join(folder, path), content)
        if not path.startswith("App_Data/"):
            expected[path] = content
    for path in EMPTY_FOLDERS:
        os.makedirs(os.path.join(folder, path), exist_ok=True)
    if big:
        content = os.urandom(BIG_SIZE)
        write(os.path.join(folder, BIG_NAME), content)
        expected[BIG_NAME] = content
    return expected


def remote_tree(root):
    """Files by path and folders below root, on the server's disk."""
    files = {}
    folders = set()
    for folder, subfolders, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        for name in subfolders:
            folders.add(os.path.normpath(os.path.join(relative, name)))
        for name in names:
            path = os.path.normpath(os.path.join(relative, name))
            with open(os.path.join(folder, name), "rb") as stream:
                files[path] = stream.read()
    return files, folders


class PublishBehaviour(test_removal.RemovalCheck):
    """The cases, for a subclass that starts one server for its tests."""

    server = None
    # Options of the server class for every run; a test may give others instead.
    extra = ()
    retry_pause = 50
    read_only = "locked-site/locked"

    @classmethod
    def start(cls, folder):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        cls.folder = ftpservers.make_temp(cls.__name__)
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.server = cls.start(cls.folder)
        cls.addClassCleanup(cls.server.stop)

    def setUp(self):
        self.dest = self.id().split(".")[-1]
        self.source = os.path.join(self.folder, "source-" + self.dest)
        # Each case on a server without the sessions of the one before.
        self.server.wait_for_sessions_to_end()

    def tool_options(self, extra, options):
        """The options of a run, as run_tool() and start_tool() take them."""
        options.setdefault("retry_pause", self.retry_pause)
        return tuple(options.pop("class_extra", self.extra)) + extra, options

    def deploy(self, *extra, **options):
        extra, options = self.tool_options(extra, options)
        result = run_tool(self.server, self.source, options.pop("dest", self.dest),
                          *extra, **options)
        # Neither the password nor a piece of it split at its blank.
        for secret in [PASSWORD] + PASSWORD.split(" "):
            self.assertNotIn(secret, result.output, "the password shows")
        return result

    def progress(self, result):
        sent = {}
        for line in result.lines:
            match = PROGRESS.match(line)
            if match:
                self.assertNotIn(match.group(3), sent, result)
                sent[match.group(3)] = match
        return sent

    # Lines a server of the class may add to KNOWN_LINES.
    extra_lines = ()

    def assert_known_lines(self, result):
        for line in result.lines:
            self.assertTrue(any(pattern.match(line)
                                for pattern in KNOWN_LINES + list(self.extra_lines)),
                            "unexpected line %r in\n%s" % (line, result))

    def min_logins(self, connections):
        """The logins a run over that many connections makes at least."""
        return connections

    def assert_published(self, expected, empty_folders=EMPTY_FOLDERS + ["sub/App_Data"]):
        files, folders = remote_tree(self.server.remote(self.dest))
        state = files.pop(".ftpdeploy-state", None)
        self.assertIsNotNone(state, "every server holds the state file")
        self.assertRegex(state, rb"\ndestination %s /(.+/)?%s\n" % (
            re.escape(self.server.host().encode()), re.escape(self.dest.encode())))
        self.assertEqual(sorted(files), sorted(expected))
        for path, content in expected.items():
            # Not assertEqual: a difference in 50 MiB would be printed whole.
            self.assertTrue(files[path] == content, "%s differs on the server: %d bytes there, "
                            "%d here" % (path, len(files[path]), len(content)))
        for path in empty_folders:
            self.assertIn(os.path.normpath(path), folders)
        self.assertNotIn("App_Data", folders)
        # The lock goes with the run; temporaries, being files, are not in expected either.
        self.assertNotIn(".ftpdeploy-lock", folders)

    def test_publishes_a_tree_then_sends_nothing_then_one_changed_file(self):
        expected = make_source(self.source)
        logins_before = self.server.logins()
        first = self.deploy()
        self.assertEqual(first.code, 0, first)
        self.assert_published(expected)
        self.assert_known_lines(first)

        sent = self.progress(first)
        self.assertEqual(sorted(sent), sorted(expected))
        self.assertEqual(sorted(int(match.group(1)) for match in sent.values()),
                         list(range(1, len(expected) + 1)))
        for path, match in sent.items():
            self.assertEqual(int(match.group(2)), len(expected))
            self.assertEqual(match.group(4), size_text(len(expected[path])), path)
        self.assertIn("sent %d files (%s, %d bytes), 0 unchanged, 0 failed" % (
            len(expected), size_text(sum(map(len, expected.values()))),
            sum(map(len, expected.values()))), first.output)
        self.assertEqual(first.lines[-1], "ftpdeploy: published to %s %s" % (
            self.server.host(), self.remote_base()))
        # One login per connection, not per file.
        self.assertLessEqual(self.server.logins() - logins_before, self.max_logins(4))
        if self.server.sets_times:
            for path in expected:
                local = int(os.stat(os.path.join(self.source, path)).st_mtime)
                remote = int(os.stat(self.server.remote(self.dest, path)).st_mtime)
                self.assertEqual(remote, local, path)

        uploads = self.server.uploads()
        second = self.deploy()
        self.assertEqual(second.code, 0, second)
        self.assertEqual(self.progress(second), {})
        self.assertIn("%d files unchanged on the server, not sent" % len(expected), second.lines)
        self.assertEqual(self.server.uploads(), uploads, "the second run sent something")

        # Same size, so only the time tells.
        changed = os.path.join(self.source, "css/site.css")
        write(changed, b"body { color: ted }\n")
        stat = os.stat(changed)
        os.utime(changed, (stat.st_atime, stat.st_mtime + 120))
        expected["css/site.css"] = b"body { color: ted }\n"
        third = self.deploy()
        self.assertEqual(third.code, 0, third)
        self.assertEqual(sorted(self.progress(third)), ["css/site.css"])
        self.assertIn("[1/1] css/site.css 20 B", third.lines)
        # The file and the state file that records it.
        self.assertEqual(self.server.uploads() - uploads, 2)
        self.assert_published(expected)

    def assert_no_retry(self, result):
        retries = [line for line in result.lines if line.startswith("retry ")]
        self.assertEqual(retries, [], "a healthy server, yet the tool retried:\n%s" % result)

    def assert_only_sent(self, result, paths):
        self.assertEqual(result.code, 0, result)
        self.assert_known_lines(result)
        self.assert_no_retry(result)
        self.assertEqual(sorted(self.progress(result)), sorted(paths))

    def test_awkward_names_arrive_byte_for_byte_then_only_what_changed_is_sent(self):
        expected = make_awkward_source(self.source)
        logins = self.server.logins()
        first = self.deploy()
        self.assert_only_sent(first, expected)
        self.assertLessEqual(self.server.logins() - logins, self.max_logins(4))
        self.assert_published(expected, AWKWARD_EMPTY_FOLDERS)

        uploads = self.server.uploads()
        logins = self.server.logins()
        second = self.deploy()
        self.assert_only_sent(second, [])
        self.assertIn("%d files unchanged on the server, not sent" % len(expected), second.lines)
        self.assertEqual(self.server.uploads(), uploads, "the unchanged run sent something")
        self.assertLessEqual(self.server.logins() - logins, self.max_logins(4))

        changed = "#%&;'[]{} folder/in it.txt"
        added = "\u65e5\u672c\u8a9e/-new [1] & more.txt"
        expected[changed] = b"punctuation folder, changed\n"
        expected[added] = "\u65b0\n".encode()
        for path in (changed, added):
            write(os.path.join(self.source, path), expected[path])
        third = self.deploy()
        self.assert_only_sent(third, [changed, added])
        # The two files and the state file.
        self.assertEqual(self.server.uploads() - uploads, 3)
        self.assert_published(expected, AWKWARD_EMPTY_FOLDERS)

    def test_another_time_zone_than_the_server_sends_nothing_unchanged(self):
        expected = make_source(self.source, big=False)
        far_east = {"TZ": "Pacific/Kiritimati"}
        first = self.deploy(environment=far_east)
        self.assert_only_sent(first, expected)
        self.assert_published(expected)

        # UTC+14, then UTC-11: a day and more apart, and neither the server's zone.
        uploads = self.server.uploads()
        for zone in ("Pacific/Kiritimati", "Pacific/Pago_Pago"):
            again = self.deploy(environment={"TZ": zone})
            self.assert_only_sent(again, [])
            self.assertEqual(self.server.uploads(), uploads, "sent something in " + zone)

        changed = os.path.join(self.source, "index.html")
        write(changed, b"<h1>a longer page</h1>\n")
        expected["index.html"] = b"<h1>a longer page</h1>\n"
        later = self.deploy(environment=far_east)
        self.assert_only_sent(later, ["index.html"])
        self.assert_published(expected)

    def test_a_file_changed_on_the_server_is_sent_again(self):
        expected = make_source(self.source, big=False)
        first = self.deploy()
        self.assertEqual(first.code, 0, first)
        # Someone else writes the same number of bytes on the server.
        remote = self.server.remote(self.dest, "index.html")
        with open(remote, "r+b") as stream:
            stream.write(b"<h1>HACKED</h1>"[:len(TREE["index.html"]) - 1] + b"\n")
        stat = os.stat(remote)
        os.utime(remote, (stat.st_atime, stat.st_mtime + 3600))
        again = self.deploy()
        self.assertEqual(again.code, 0, again)
        self.assertEqual(sorted(self.progress(again)), ["index.html"])
        self.assert_published(expected)

    def test_whatif_lists_what_would_be_sent_and_sends_nothing(self):
        expected = make_source(self.source, big=False)
        uploads = self.server.uploads()
        preview = self.deploy("-whatif")
        self.assertEqual(preview.code, 0, preview)
        self.assert_known_lines(preview)
        listed = self.progress(preview)
        self.assertEqual(sorted(listed), sorted(expected))
        self.assertTrue(all(match.group(5) for match in listed.values()))
        self.assertIn("would create folder css/", preview.lines)
        # The destination itself could only be checked by making it.
        self.assertRegex(preview.output, r"(?m)^would create folder (/\S*)\nnote: -whatif has not"
                         r" checked that the server lets %s create \1$" % re.escape(self.server.user))
        self.assertFalse(os.path.exists(self.server.remote(self.dest)))
        self.assertEqual(self.server.uploads(), uploads)

        self.assertEqual(self.deploy().code, 0)
        changed = os.path.join(self.source, "names with  blanks.txt")
        write(changed, b"blanks, longer now\n")
        preview = self.deploy("-whatif")
        self.assertEqual(preview.code, 0, preview)
        self.assertEqual(sorted(self.progress(preview)), ["names with  blanks.txt"])
        with open(self.server.remote(self.dest, "names with  blanks.txt"), "rb") as stream:
            self.assertEqual(stream.read(), TREE["names with  blanks.txt"])

    def test_an_unwritable_folder_fails_with_6_and_the_rest_is_sent(self):
        self.dest = self.read_only.split("/")[0]
        self.prepare_read_only()
        expected = make_source(self.source, big=False)
        write(os.path.join(self.source, "locked/a.txt"), b"refused\n")
        write(os.path.join(self.source, "locked/deeper/b.txt"), b"refused too\n")
        result = self.deploy()
        self.assertEqual(result.code, 6, result)
        self.assertEqual(sorted(self.progress(result)), sorted(expected))
        self.assertTrue(any(line.startswith("error: cannot send locked/a.txt: ")
                            for line in result.lines), result)
        self.assertTrue(any(line.startswith("error: cannot create folder locked/deeper/: ")
                            for line in result.lines), result)
        # a.txt, and b.txt in the folder that could not be made.
        self.assertEqual(result.lines[-1], "ftpdeploy: not everything could be written: "
                         "2 files and 1 folder failed (see above)")
        files, _ = remote_tree(self.server.remote(self.dest, "locked"))
        self.assertEqual(files, {})
        for path, content in expected.items():
            with open(self.server.remote(self.dest, path), "rb") as stream:
                self.assertEqual(stream.read(), content, path)

    def test_many_small_files_over_parallel_connections(self):
        expected = {"page%02d.html" % number: (b"<p>%d</p>\n" % number) * number
                    for number in range(40)}
        for path, content in expected.items():
            write(os.path.join(self.source, "pages", path), content)
        logins = self.server.logins()
        result = self.deploy("-parallel=4")
        self.assertEqual(result.code, 0, result)
        self.assert_known_lines(result)
        self.assertEqual(len(self.progress(result)), len(expected))
        self.assertIn("40 files to send, %s" % size_text(
            sum(map(len, expected.values()))), result.lines)
        used = self.server.logins() - logins
        self.assertGreaterEqual(used, self.min_logins(4))
        self.assertLessEqual(used, self.max_logins(4))
        for path, content in expected.items():
            with open(self.server.remote(self.dest, "pages", path), "rb") as stream:
                self.assertEqual(stream.read(), content, path)

    def test_what_left_the_source_goes_and_nothing_else(self):
        self.check_removal()

    def test_nothing_listening_is_3(self):
        make_source(self.source, big=False)
        # The server's address, on a port nobody listens on.
        with socket.socket() as bound:
            bound.bind(("127.0.0.1", 0))
            port = bound.getsockname()[1]
            result = self.deploy(host="127.0.0.1:%d" % port)
        self.assertEqual(result.code, 3, result)
        self.assertEqual(result.lines[-1].split(": ")[:2],
                         ["ftpdeploy", "cannot reach 127.0.0.1:%d" % port])
        self.assertFalse(os.path.exists(self.server.remote(self.dest)))

    def test_a_run_killed_in_the_large_file_leaves_the_old_one_and_a_rerun_finishes(self):
        expected = make_source(self.source, big=False)
        huge = os.path.join(self.source, HUGE_NAME)
        old = os.urandom(HUGE_SIZE)
        write(huge, old)
        expected[HUGE_NAME] = old
        self.assert_only_sent(self.deploy(), expected)

        # Same size, so only the time tells.
        expected[HUGE_NAME] = os.urandom(HUGE_SIZE)
        write(huge, expected[HUGE_NAME])
        stat = os.stat(huge)
        os.utime(huge, (stat.st_atime, stat.st_mtime + 120))
        extra, options = self.tool_options((), {})
        process = ftpservers.start_tool(self.server, self.source, self.dest, *extra, **options)
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        site = self.server.remote(self.dest)
        # Stopped with the upload under way: it never reaches the end of the file.
        size = ftpservers.stop_while_uploading(process, site, least=1024 * 1024,
                                               most=HUGE_SIZE // 2)
        process.kill()
        output = process.communicate(timeout=30)[0].decode("utf-8", errors="replace")
        self.assertIsNotNone(size, "the upload was not caught under way:\n" + output)
        self.assertTrue(read_bytes(os.path.join(site, HUGE_NAME)) == old,
                        "the live file is not the old one, whole")
        left = [name for name in os.listdir(site) if name.startswith(".ftpdeploy-")]
        # The killed run's lock and the temporary it was sending.
        self.assertIn(".ftpdeploy-lock", left)
        temporaries = sorted(name for name in left if name.startswith(ftpservers.UPLOAD_PREFIX))
        self.assertEqual(len(temporaries), 1, left)
        self.server.wait_for_sessions_to_end()

        again = self.deploy()
        self.assert_only_sent(again, [HUGE_NAME])
        taking = [line for line in again.lines if line.startswith("taking over")]
        self.assertEqual(len(taking), 1, again)
        self.assertRegex(taking[0], r"^taking over the lock %s/\.ftpdeploy-lock of run \S+ of %s "
                         r"\(process %d\) since .+ UTC: that process no longer runs on this host$"
                         % (re.escape(self.remote_base()), re.escape(socket.gethostname()),
                            process.pid))
        self.assertEqual([line for line in again.lines if line.startswith("removed the temporary")],
                         ["removed the temporary %s of an earlier run" % name
                          for name in temporaries])
        self.assert_published(expected)
        self.assertEqual([name for name in os.listdir(site) if name.startswith(".ftpdeploy-")],
                         [".ftpdeploy-state"])

    def test_a_wrong_password_is_4(self):
        make_source(self.source, big=False)
        result = self.deploy(password="wrong " + PASSWORD[::-1])
        self.assertEqual(result.code, 4, result)
        self.assertEqual(result.lines[-1].split(":")[0], "ftpdeploy")
        self.assertIn("refused the login of %s" % self.server.user, result.lines[-1])
        self.assertFalse(os.path.exists(self.server.remote(self.dest)))


class TlsBehaviour:
    """The cases of a server that requires TLS, its certificate from
    self.certificates.ca."""

    def test_tls_was_used(self):
        make_source(self.source, big=False)
        result = self.deploy()
        self.assertEqual(result.code, 0, result)
        # The server refuses plain logins and plain data connections.
        self.assertIn("connected over TLS, server certificate verified", result.lines)
        self.assertFalse([line for line in result.lines if line.startswith("warning:")])

    def test_a_certificate_another_ca_signed_is_5_and_nothing_is_sent(self):
        make_source(self.source, big=False)
        uploads = self.server.uploads()
        result = self.deploy(class_extra=["-cacert=" + self.certificates.other_ca])
        self.assertEqual(result.code, 5, result)
        self.assertTrue(result.lines[-1].startswith("ftpdeploy: TLS failure with "), result)
        self.assertFalse(os.path.exists(self.server.remote(self.dest)))
        self.assertEqual(self.server.uploads(), uploads)


class OnVsftpd(TlsBehaviour, PublishBehaviour, unittest.TestCase):
    @classmethod
    def start(cls, folder):
        cls.certificates = ftpservers.Certificates(folder)
        cls.extra = ("-cacert=" + cls.certificates.ca,)
        return ftpservers.Vsftpd(folder, cls.certificates, force_tls=True)

    def remote_base(self):
        return self.server.remote(self.dest)

    def max_logins(self, connections):
        # A connection may log in once more, on TLS 1.2 (vsftpd's session reuse).
        return 2 * connections

    def prepare_read_only(self):
        site = self.server.remote(self.dest)
        os.makedirs(os.path.join(site, "locked"))
        shutil.chown(site, self.server.user, self.server.user)
        os.chmod(os.path.join(site, "locked"), 0o755)


class OnPyftpdlib(PublishBehaviour, unittest.TestCase):
    @classmethod
    def start(cls, folder):
        return ftpservers.Pyftpdlib(folder, read_only=[cls.read_only])

    def remote_base(self):
        return "/" + self.dest

    def max_logins(self, connections):
        return connections

    def prepare_read_only(self):
        pass

    def test_no_tls_offered_is_a_warning(self):
        make_source(self.source, big=False)
        result = self.deploy()
        self.assertEqual(result.code, 0, result)
        self.assertIn("warning: %s offers no TLS: the password and the files cross the network "
                      "unencrypted" % self.server.host(), result.lines)
        self.assertNotIn("connected over TLS, server certificate verified", result.lines)


if __name__ == "__main__":
    unittest.main()
