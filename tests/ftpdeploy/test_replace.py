"""ftpdeploy never loses or mixes a file on the server: servers that refuse
renames, uploads answered with a write failure after their data, a full disk,
two runs into one destination at once, locks left behind, temporaries of
earlier runs, names of 255 bytes."""
import calendar
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

import ftpservers
from ftpservers import PASSWORD, run_tool, write, read_bytes as read

TEMPORARY = re.compile(r"^\.ftpdeploy-(tmp-[a-z0-9]{8}-\d+|old-[a-z0-9]{8}-\d+(-[0-9a-f]{12})?)$")
LOCK = ".ftpdeploy-lock"


def names_below(root):
    """Every file and folder name below root, with its path."""
    found = []
    for folder, subfolders, names in os.walk(root):
        for name in subfolders + names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


def tool_names(root):
    """What the tool may leave for a moment: temporaries, aside copies, its lock."""
    return [path for path in names_below(root)
            if TEMPORARY.match(os.path.basename(path)) or LOCK in path]


def command(server, source, dest, *extra):
    return [ftpservers.tool(), "-source=" + source, "-dest=" + dest, "-Host=" + server.host(),
            "-UserName=" + server.user, "-Password=" + PASSWORD, "-skip:directory=",
            "-retrypause=50"] + list(extra)


def owner_text(host, process, run, stamp):
    return "ftpdeploy-lock 1\nhost %s\nprocess %d\nrun %s\ntime %s\n" % (
        host, process, run, time.strftime("%Y%m%d%H%M%S", time.gmtime(stamp)))


def dead_process():
    """The id of a process of this host that has ended."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


class TempFolder(ftpservers.TempFolder):
    def pyftpdlib(self, *arguments, name="server"):
        folder = os.path.join(self.folder, name)
        os.makedirs(folder)
        server = ftpservers.Pyftpdlib(folder, arguments=arguments)
        self.addCleanup(server.stop)
        return server


OLD = {"index.html": b"<p>old</p>\n", "css/site.css": b"body { }\n"}
NEW = {"index.html": b"<p>the new page</p>\n", "css/site.css": b"body { color: red }\n",
       "new.txt": b"not on the server yet\n"}


class RefusedRenames(TempFolder):
    """The live files hold the old version or the new one, whole, whatever
    the server refuses; the run says which; no temporary stays."""

    CASES = [
        # server switches, exit status, what the live files hold, the end of each error line
        (["--refuse-rnto", "all"], 6, OLD,
         {"index.html": "; the old file stays in place", "css/site.css": "; the old file stays in place",
          "new.txt": "cannot rename it into place (server: 550 Renaming refused.)"}),
        (["--refuse-rnto", "existing"], 0, NEW, {}),
        (["--refuse-rnto", "existing", "--refuse-rename-from", ".ftpdeploy-tmp-"], 6, OLD,
         {"index.html": "; the old file is back in place",
          "css/site.css": "; the old file is back in place",
          "new.txt": "cannot rename it into place (server: 550 Renaming refused.)"}),
    ]

    def deploy(self, arguments, name):
        server = self.pyftpdlib(*arguments, name=name)
        for path, content in OLD.items():
            write(server.remote("site", path), content)
        source = os.path.join(self.folder, "source-" + name)
        for path, content in NEW.items():
            write(os.path.join(source, path), content)
        return server, run_tool(server, source, "site", "-parallel=1", skip="")

    def live(self, server):
        return {path: read(server.remote("site", path)) for path in NEW
                if os.path.exists(server.remote("site", path))}

    def test_the_live_file_is_one_whole_version_and_the_run_says_which(self):
        for number, (arguments, code, holds, errors) in enumerate(self.CASES):
            with self.subTest(arguments=arguments):
                server, result = self.deploy(arguments, "case%d" % number)
                self.assertEqual(result.code, code, result)
                expected = dict(holds)
                if holds is OLD:
                    self.assertFalse(os.path.exists(server.remote("site", "new.txt")))
                self.assertEqual(self.live(server), expected)
                for path, ending in errors.items():
                    lines = [line for line in result.lines
                             if line.startswith("error: cannot send %s: " % path)]
                    self.assertEqual(len(lines), 1, result)
                    self.assertTrue(lines[0].endswith(ending), lines)
                self.assertEqual(tool_names(server.remote("site")), [], result)
                if code == 6:
                    # The state file cannot be renamed into place either.
                    self.assertEqual(result.lines[-1], "ftpdeploy: not everything could be "
                                     "written: 3 files and 0 folders, 1 other failed (see above)")

    def test_a_connection_learns_once_that_the_server_renames_onto_no_existing_name(self):
        server, result = self.deploy(["--refuse-rnto", "existing"], "learns")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(self.live(server), NEW)
        # One connection: one refused rename onto an existing name, then the other way at once.
        refused = re.findall(r"RNTO REFUSED (\S+) -> (\S+)", ftpservers.read(server.log))
        self.assertEqual(len(refused), 1, refused)
        self.assertRegex(refused[0][0], TEMPORARY)

    def test_a_refused_way_back_says_where_the_old_file_is(self):
        server, result = self.deploy(["--refuse-rnto", "existing", "--refuse-rename-from",
                                      ".ftpdeploy-tmp-", "--refuse-rename-from",
                                      ".ftpdeploy-old-"], "noway")
        self.assertEqual(result.code, 6, result)
        for path, content in OLD.items():
            line = [line for line in result.lines
                    if line.startswith("error: cannot send %s: " % path)]
            self.assertEqual(len(line), 1, result)
            match = re.search(r"nor the old file back \(server: 550 Renaming refused\.\): "
                              r"the old file is at (/site/\S+)$", line[0])
            self.assertIsNotNone(match, line)
            self.assertRegex(os.path.basename(match.group(1)), TEMPORARY)
            self.assertEqual(os.path.dirname(match.group(1)),
                             os.path.dirname("/site/" + path))
            self.assertEqual(read(server.remote(match.group(1).lstrip("/"))), content)
            self.assertFalse(os.path.exists(server.remote("site", path)))
        # The aside copies only: no upload's temporary.
        self.assertEqual(sorted(os.path.basename(path).split("-")[1]
                                for path in tool_names(server.remote("site"))), ["old", "old"])


class WriteFailures(TempFolder):
    """A reply after the data that says the server could not keep it."""

    BIG = 300 * 1024

    def deploy(self, reply, count, name):
        server = self.pyftpdlib("--upload-reply", reply, "--upload-reply-after", str(self.BIG),
                                "--upload-reply-count", str(count), name=name)
        old = b"the old big file\n"
        write(server.remote("site", "big.bin"), old)
        source = os.path.join(self.folder, "source-" + name)
        big = os.urandom(self.BIG)
        write(os.path.join(source, "big.bin"), big)
        write(os.path.join(source, "a.txt"), b"first\n")
        write(os.path.join(source, "z.txt"), b"last\n")
        result = run_tool(server, source, "site", "-parallel=1", skip="")
        return server, result, old, big

    def test_452_552_and_a_repeated_451_fail_the_file_and_the_rest_is_sent(self):
        for number, reply in enumerate(["452 Insufficient storage space.",
                                        "552 Exceeded storage allocation.",
                                        "451 Failure writing to local file."]):
            with self.subTest(reply=reply):
                server, result, old, _ = self.deploy(reply, 0, "full%d" % number)
                self.assertEqual(result.code, 6, result)
                self.assertEqual(read(server.remote("site", "big.bin")), old)
                self.assertEqual(read(server.remote("site", "a.txt")), b"first\n")
                self.assertEqual(read(server.remote("site", "z.txt")), b"last\n")
                errors = [line for line in result.lines if line.startswith("error: ")]
                self.assertEqual(len(errors), 1, result)
                self.assertTrue(errors[0].startswith("error: cannot send big.bin: "), errors)
                self.assertIn("(server: %s)" % reply, errors[0])
                # Only a 451 is worth a second try; the second 451 settles it.
                retries = [line for line in result.lines if line.startswith("retry ")]
                self.assertEqual(len(retries), 1 if reply.startswith("451") else 0, result)
                self.assertEqual(tool_names(server.remote("site")), [], result)
                self.assertEqual(result.lines[-1], "ftpdeploy: not everything could be written: "
                                 "1 file and 0 folders failed (see above)")

    def test_a_single_451_is_tried_again(self):
        server, result, _, big = self.deploy("451 Failure writing to local file.", 1, "once")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(read(server.remote("site", "big.bin")), big)
        self.assertEqual(len([line for line in result.lines if line.startswith("retry 2/3 for big.bin")]),
                         1, result)
        self.assertEqual(tool_names(server.remote("site")), [])


class TwoRuns(TempFolder):
    """Two runs into one destination of a slow server at once."""

    SIZE = 500 * 1024

    def setUp(self):
        super().setUp()
        # About three seconds for each run's upload.
        self.server = self.pyftpdlib("--throttle", "100000")
        self.versions = {}
        for extra, version in enumerate("ab"):
            source = os.path.join(self.folder, "source-" + version)
            # Sizes differ, so that the second run sees a changed file.
            content = version.encode() * (self.SIZE + extra)
            write(os.path.join(source, "big.bin"), content)
            write(os.path.join(source, "small-%s.txt" % version), version.encode())
            self.versions[version] = (source, content)
        # The version already live, so that every look finds a file.
        self.versions["old"] = (None, b"o" * (self.SIZE + 2))
        write(self.server.remote("site", "big.bin"), self.versions["old"][1])

    def start(self, version, *extra):
        process = subprocess.Popen(command(self.server, self.versions[version][0], "site", *extra),
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, env=ftpservers.tool_environment())
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return process

    def watch(self, processes, timeout=60):
        """Reads the live file until every run ended: each look finds one
        whole version. Returns each run's result and the number of looks."""
        live = self.server.remote("site", "big.bin")
        whole = {content for _, content in self.versions.values()}
        looks = 0
        deadline = time.monotonic() + timeout
        while any(process.poll() is None for process in processes):
            self.assertLess(time.monotonic(), deadline, "the runs did not end")
            self.assertIn(read(live), whole, "a mixed or partial file under the live name")
            looks += 1
            time.sleep(0.01)
        results = []
        for process in processes:
            output = process.stdout.read().decode("utf-8", errors="replace")
            results.append(ftpservers.Result(process.wait(), output))
        return results, looks

    def wait_for_lock(self, process):
        deadline = time.monotonic() + 15
        while not os.path.exists(self.server.remote("site", LOCK, "owner")):
            self.assertIsNone(process.poll(), "the first run ended before it took the lock")
            self.assertLess(time.monotonic(), deadline, "the first run took no lock")
            time.sleep(0.01)

    def test_the_second_run_waits_then_exits_7(self):
        first = self.start("a")
        self.wait_for_lock(first)
        started = time.monotonic()
        second = self.start("b", "-lockwait=1")
        (one, two), looks = self.watch([first, second])
        self.assertEqual(one.code, 0, one)
        self.assertEqual(two.code, 7, two)
        self.assertGreaterEqual(time.monotonic() - started, 1.0)
        self.assertRegex(two.output, r"the destination is locked by run [a-z0-9]{8} of %s "
                         r"\(process %d\) since \S+ \S+ UTC: waiting up to 1 s"
                         % (re.escape(socket.gethostname()), first.pid))
        self.assertRegex(two.lines[-1], r"^ftpdeploy: the destination is being published by "
                         r"another run: 127\.0\.0\.1:\d+ /site is locked by run [a-z0-9]{8} .*; "
                         r"nothing was sent$")
        self.assertGreater(looks, 10, "the runs were too quick to watch")
        self.assertEqual(read(self.server.remote("site", "big.bin")), self.versions["a"][1])
        self.assertFalse(os.path.exists(self.server.remote("site", "small-b.txt")))
        self.assertEqual(tool_names(self.server.remote("site")), [])

    def test_a_second_run_that_waits_long_enough_publishes_after_the_first(self):
        first = self.start("a")
        self.wait_for_lock(first)
        second = self.start("b", "-lockwait=60")
        (one, two), looks = self.watch([first, second])
        self.assertEqual((one.code, two.code), (0, 0), (one, two))
        self.assertIn("waiting up to 60 s", two.output)
        self.assertEqual(read(self.server.remote("site", "big.bin")), self.versions["b"][1])
        # The first run's file left the second one's source: the later run removed it.
        self.assertIn("removed small-a.txt", two.lines)
        self.assertFalse(os.path.exists(self.server.remote("site", "small-a.txt")))
        self.assertTrue(os.path.exists(self.server.remote("site", "small-b.txt")))
        self.assertGreater(looks, 10)
        self.assertEqual(tool_names(self.server.remote("site")), [])


class LocksLeftBehind(TempFolder):
    """Locks that no run holds any more are taken over with a line; one that
    a run may still hold is waited for."""

    def test_stale_and_dead_locks_are_taken_over_a_live_one_is_not(self):
        now = time.time()
        cases = [
            ("old", owner_text("elsewhere", 4242, "zz00zz00", now - 3 * 3600),
             r"^taking over the lock /site/\.ftpdeploy-lock of run zz00zz00 of elsewhere "
             r"\(process 4242\) since .* UTC: it is older than 2 hours$", 0),
            ("dead", owner_text(socket.gethostname(), dead_process(), "dd00dd00", now - 60),
             r"^taking over the lock /site/\.ftpdeploy-lock of run dd00dd00 of .*: that process "
             r"no longer runs on this host$", 0),
            ("live", owner_text("elsewhere", 4242, "ll00ll00", now - 60), None, 7),
        ]
        server = self.pyftpdlib()
        for name, owner, line, code in cases:
            with self.subTest(lock=name):
                shutil.rmtree(server.remote("site"), True)
                write(server.remote("site", LOCK, "owner"), owner.encode())
                # The server's time of the file says its age, as its text does.
                stamp = calendar.timegm(time.strptime(re.search(r"time (\d+)", owner).group(1),
                                                      "%Y%m%d%H%M%S"))
                os.utime(server.remote("site", LOCK, "owner"), (stamp, stamp))
                source = os.path.join(self.folder, "source-" + name)
                write(os.path.join(source, "index.html"), name.encode())
                result = run_tool(server, source, "site", "-lockwait=0", skip="")
                self.assertEqual(result.code, code, result)
                if line is None:
                    self.assertEqual(read(server.remote("site", LOCK, "owner")), owner.encode())
                    self.assertFalse(os.path.exists(server.remote("site", "index.html")))
                    self.assertFalse([l for l in result.lines if l.startswith("taking over")])
                    continue
                self.assertEqual(len([l for l in result.lines if re.match(line, l)]), 1, result)
                self.assertEqual(read(server.remote("site", "index.html")), name.encode())
                self.assertEqual(tool_names(server.remote("site")), [])
                self.assertEqual(sorted(os.listdir(server.remote("site"))), [".ftpdeploy-state", "index.html"])

    def test_a_lock_without_owner_is_taken_over_after_a_few_seconds(self):
        server = self.pyftpdlib()
        os.makedirs(server.remote("site", LOCK))
        write(os.path.join(self.source, "index.html"), b"x")
        started = time.monotonic()
        result = run_tool(server, self.source, "site", "-lockwait=0", skip="")
        self.assertEqual(result.code, 0, result)
        self.assertGreaterEqual(time.monotonic() - started, 5)
        self.assertTrue(any(line.endswith(": it names no owner") for line in result.lines), result)
        self.assertEqual(sorted(os.listdir(server.remote("site"))), [".ftpdeploy-state", "index.html"])

    def test_whatif_takes_no_lock(self):
        server = self.pyftpdlib()
        owner = owner_text("elsewhere", 4242, "ll00ll00", time.time()).encode()
        write(server.remote("site", LOCK, "owner"), owner)
        write(os.path.join(self.source, "index.html"), b"x")
        result = run_tool(server, self.source, "site", "-whatif", "-lockwait=0", skip="")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(names_below(server.remote("site")), [LOCK, os.path.join(LOCK, "owner")])
        self.assertEqual(read(server.remote("site", LOCK, "owner")), owner)
        self.assertNotIn("MKD", ftpservers.read(server.log))

    def test_the_source_cannot_publish_the_locks_name(self):
        server = self.pyftpdlib()
        write(os.path.join(self.source, LOCK, "owner"), b"a folder of the source")
        write(os.path.join(self.source, "index.html"), b"x")
        result = run_tool(server, self.source, "site", skip="")
        self.assertEqual(result.code, 6, result)
        self.assertIn("error: .ftpdeploy-lock is the name of ftpdeploy's own lock on the "
                      "destination", result.lines)
        self.assertEqual(sorted(os.listdir(server.remote("site"))), [".ftpdeploy-state", "index.html"])


# Temporaries of earlier runs, what only looks like one, and an aside copy.
LEFTOVERS = [".ftpdeploy-tmp-zz99zz99-3", "css/.ftpdeploy-tmp-abcdefgh-12"]
LOOK_ALIKES = [".ftpdeploy-tmp-short-1", ".ftpdeploy-tmp-ABCDEFGH-1", "x.ftpdeploy-tmp-abcdefgh-1",
               ".index.html.ftpdeploy-tmp", ".ftpdeploy-tmp-abcdefgh-1.bak",
               ".ftpdeploy-tmp-abcdefgh-0", "css/.ftpdeploy-tmp-abcdefgh-"]
ASIDE = "css/.ftpdeploy-old-abcdefgh-2"


class ServerCases:
    """What is asserted on both servers, for a subclass that starts one."""

    def make_leftovers(self, site):
        for path in LEFTOVERS + LOOK_ALIKES + [ASIDE]:
            write(os.path.join(site, path), b"left over by " + path.encode())

    def test_temporaries_of_earlier_runs_are_removed_and_nothing_else(self):
        site = self.server.remote("leftovers")
        write(os.path.join(self.source, "css/site.css"), b"body { }\n")
        write(os.path.join(self.source, "index.html"), b"<p>hi</p>\n")
        # A first run makes the folders; then the leftovers appear.
        first = self.deploy("leftovers")
        self.assertEqual(first.code, 0, first)
        self.make_leftovers(site)
        self.own(site)
        preview = self.deploy("leftovers", "-whatif")
        self.assertEqual(preview.code, 0, preview)
        for path in LEFTOVERS:
            self.assertIn("would remove the temporary %s of an earlier run" % path, preview.lines)
            self.assertTrue(os.path.exists(os.path.join(site, path)), path)
        result = self.deploy("leftovers")
        self.assertEqual(result.code, 0, result)
        for path in LEFTOVERS:
            self.assertFalse(os.path.exists(os.path.join(site, path)), path)
            self.assertIn("removed the temporary %s of an earlier run" % path, result.lines)
        for path in LOOK_ALIKES + [ASIDE]:
            self.assertTrue(os.path.exists(os.path.join(site, path)), path)
        self.assertIn("note: %s holds an old file that an earlier run moved aside: left in place"
                      % ASIDE, result.lines)
        self.assertEqual(len([line for line in result.lines if "earlier run" in line]), 3, result)

    def test_a_name_of_255_bytes_is_published(self):
        name = "n" * 251 + ".php"
        write(os.path.join(self.source, name), b"<?php ?>\n")
        result = self.deploy("long")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(read(self.server.remote("long", name)), b"<?php ?>\n")
        self.assertEqual(tool_names(self.server.remote("long")), [])


class LeftoversOnPyftpdlib(ServerCases, TempFolder):
    def setUp(self):
        super().setUp()
        self.server = self.pyftpdlib()

    def deploy(self, dest, *extra):
        return run_tool(self.server, self.source, dest, *extra, skip="")

    def own(self, site):
        pass


class OnVsftpd(ServerCases, TempFolder):
    """vsftpd: no MLSD, so one NLST per folder finds the temporaries; and a full disk."""

    @classmethod
    def setUpClass(cls):
        cls.shared = ftpservers.make_temp(cls.__name__ + "-server")
        cls.addClassCleanup(shutil.rmtree, cls.shared, True)
        cls.certificates = ftpservers.Certificates(cls.shared)
        cls.server = ftpservers.Vsftpd(cls.shared, cls.certificates)
        cls.addClassCleanup(cls.server.stop)

    def deploy(self, dest, *extra):
        return run_tool(self.server, self.source, dest, "-cacert=" + self.certificates.ca,
                        *extra, skip="")

    def own(self, site):
        for folder, _, names in os.walk(site):
            shutil.chown(folder, self.server.user, self.server.user)
            for name in names:
                shutil.chown(os.path.join(folder, name), self.server.user, self.server.user)

    def test_a_full_disk_fails_the_file_and_the_rest_is_sent(self):
        site = self.server.remote("full")
        os.makedirs(site)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", site],
                       check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", site])
        shutil.chown(site, self.server.user, self.server.user)
        # Room for the small files, the lock and the state file, not for big.bin.
        # big.bin is only a little larger than the room: vsftpd closes the data
        # connection when its write fails, and a client still sending then sees
        # a reset instead of the 451, so the data must be out before that.
        free = shutil.disk_usage(site).free
        write(os.path.join(site, "filler"), b"\0" * (free - 96 * 1024))
        write(os.path.join(self.source, "a.txt"), b"first\n")
        write(os.path.join(self.source, "big.bin"), os.urandom(128 * 1024))
        write(os.path.join(self.source, "z.txt"), b"last\n")
        result = self.deploy("full", "-parallel=1")
        self.assertEqual(result.code, 6, result)
        errors = [line for line in result.lines if line.startswith("error: ")]
        self.assertEqual(len(errors), 1, result)
        self.assertTrue(errors[0].startswith("error: cannot send big.bin: "), errors)
        self.assertIn("(server: 451 Failure writing to local file.)", errors[0])
        self.assertEqual(read(os.path.join(site, "a.txt")), b"first\n")
        self.assertEqual(read(os.path.join(site, "z.txt")), b"last\n")
        self.assertFalse(os.path.exists(os.path.join(site, "big.bin")))
        self.assertEqual(tool_names(site), [], result)


if __name__ == "__main__":
    unittest.main()
