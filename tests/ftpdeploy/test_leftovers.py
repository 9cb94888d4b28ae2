"""What one run leaves for the next, and what it takes from it: source names
in the tool's own forms, old copies a dead run moved aside, a lock judged by
the server's clock and kept while the run lasts, a broken upload resumed."""
import hashlib
import os
import re
import shutil
import subprocess
import time
import unittest

import ftpservers
import socket_pump
import sshservers
from ftpservers import run_tool, start_tool, write, read_bytes as read
from test_replace import LOCK, TempFolder, names_below, owner_text

RESERVED = [".ftpdeploy-tmp-abcdefgh-1", "css/.ftpdeploy-old-abcdefgh-2", "deep/er/.ftpdeploy-state",
            "deep/.ftpdeploy-lock"]


class ReservedNames(TempFolder):
    def test_a_source_name_in_the_tools_forms_is_refused_and_the_rest_published(self):
        server = self.pyftpdlib()
        for path in RESERVED:
            write(os.path.join(self.source, path), b"a file of the source: " + path.encode())
        write(os.path.join(self.source, "index.html"), b"home\n")
        write(os.path.join(self.source, "css", "site.css"), b"body{}\n")
        site = server.remote("site")
        before = None
        for run in range(3):
            with self.subTest(run=run):
                result = run_tool(server, self.source, "site", skip="")
                self.assertEqual(result.code, 6, result)
                for path in RESERVED:
                    self.assertEqual(len([line for line in result.lines
                                          if line.startswith("error: " + path + " is ")]), 1,
                                     result)
                self.assertFalse([line for line in result.lines if "remove" in line], result)
                self.assertEqual(read(os.path.join(site, "index.html")), b"home\n")
                self.assertEqual(read(os.path.join(site, "css", "site.css")), b"body{}\n")
                for path in RESERVED:
                    self.assertFalse(os.path.exists(os.path.join(site, path)), path)
                now = sorted(names_below(site))
                if before is not None:
                    self.assertEqual(now, before)
                before = now


def aside(folder, final, number, run="dd00dd00"):
    """The name a run gives the old copy of final while the new one takes its place."""
    mark = hashlib.sha256(final.encode()).hexdigest()[:12]
    return os.path.join(folder, ".ftpdeploy-old-%s-%d-%s" % (run, number, mark))


class DeadRunsCopies(TempFolder):
    def test_a_copy_beside_its_file_is_removed_one_without_it_renamed_back(self):
        server = self.pyftpdlib()
        write(os.path.join(self.source, "index.html"), b"home\n")
        write(os.path.join(self.source, "css", "site.css"), b"body{}\n")
        self.assertEqual(run_tool(server, self.source, "site", skip="").code, 0)
        site = server.remote("site")
        # A run died between its steps: site.css's new file is in, index.html's is not.
        beside = aside("css", "site.css", 1)
        write(os.path.join(site, beside), b"body{old}\n")
        back = aside("", "index.html", 2)
        os.rename(os.path.join(site, "index.html"), os.path.join(site, back))
        unknown = aside("", "gone-long-ago.html", 3)
        write(os.path.join(site, unknown), b"whose?\n")
        preview = run_tool(server, self.source, "site", "-whatif", skip="")
        self.assertEqual(preview.code, 0, preview)
        self.assertIn("would remove the old copy %s of css/site.css that an earlier run moved "
                      "aside" % beside, preview.lines)
        self.assertIn("would rename the old copy %s back to index.html, which an earlier run left "
                      "without a file" % back, preview.lines)
        self.assertTrue(os.path.exists(os.path.join(site, back)))
        result = run_tool(server, self.source, "site", skip="")
        self.assertEqual(result.code, 0, result)
        self.assertIn("removed the old copy %s of css/site.css that an earlier run moved aside"
                      % beside, result.lines)
        self.assertIn("renamed the old copy %s back to index.html, which an earlier run left "
                      "without a file" % back, result.lines)
        self.assertIn("note: %s holds an old file that an earlier run moved aside: left in place"
                      % unknown, result.lines)
        self.assertEqual(read(os.path.join(site, "index.html")), b"home\n")
        self.assertEqual(read(os.path.join(site, "css", "site.css")), b"body{}\n")
        self.assertEqual(sorted(name for name in names_below(site) if "old-" in name), [unknown])
        # Renamed back as it was, the file is unchanged: not sent again.
        self.assertFalse([line for line in result.lines if line.startswith("[")], result)


def check_a_fresh_lock_with_an_old_text(case, server, source, *extra, own=lambda path: None):
    """A lock whose holder's clock is three hours behind, written by the
    server a minute ago: waited for, never taken over."""
    owner = owner_text("elsewhere", 4242, "ll00ll00", time.time() - 3 * 3600).encode()
    path = server.remote("site", LOCK, "owner")
    write(path, owner)
    os.utime(path, (time.time() - 60, time.time() - 60))
    own(server.remote("site"))
    write(os.path.join(source, "index.html"), b"x")
    result = run_tool(server, source, "site", "-lockwait=1", *extra, skip="")
    case.assertEqual(result.code, 7, result)
    case.assertFalse([line for line in result.lines if line.startswith("taking over")], result)
    case.assertEqual(read(path), owner)
    case.assertFalse(os.path.exists(server.remote("site", "index.html")))
    # The probe of the server's time is gone again.
    case.assertEqual(sorted(os.listdir(server.remote("site"))), [LOCK])


class LockClock(TempFolder):
    def test_a_lock_the_server_wrote_a_minute_ago_is_not_taken_over_whatever_its_text(self):
        check_a_fresh_lock_with_an_old_text(self, self.pyftpdlib(), self.source)

    def test_a_run_longer_than_the_locks_age_keeps_it_against_a_second_run(self):
        # 16 files of 16 KiB at 16 KiB a second: a run of about 16 s, four times the lock's age.
        files = {"f%02d.bin" % number: 16 * 1024 for number in range(16)}
        self.check_the_lock_is_kept(files, "files")

    def test_one_transfer_longer_than_the_locks_age_keeps_it_against_a_second_run(self):
        # Its only connection busy with one file for about 16 s.
        self.check_the_lock_is_kept({"big.bin": 16 * 16 * 1024}, "one")

    def check_the_lock_is_kept(self, files, name):
        server = self.pyftpdlib("--trickle-uploads", "--trickle-rate", str(16 * 1024), name=name)
        for path, size in files.items():
            write(os.path.join(self.source, name, path), os.urandom(size))
        self.source = os.path.join(self.source, name)
        second = os.path.join(self.folder, "second-" + name)
        write(os.path.join(second, "other.txt"), b"the second run's\n")
        first = start_tool(server, self.source, "site", "-parallel=1", "-lockage=4", skip="")
        try:
            started = time.monotonic()
            time.sleep(9)
            self.assertIsNone(first.poll(), "the first run ended too soon")
            result = run_tool(server, second, "site", "-lockage=4", "-lockwait=2", skip="")
            self.assertEqual(result.code, 7, result)
            self.assertFalse([line for line in result.lines if line.startswith("taking over")],
                             result)
            output, _ = first.communicate(timeout=60)
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
        text = output.decode()
        self.assertEqual(first.returncode, 0, text)
        self.assertGreater(time.monotonic() - started, 12, text)
        self.assertFalse(os.path.exists(server.remote("site", "other.txt")))
        self.assertEqual(sorted(name for name in os.listdir(server.remote("site"))
                                if name.endswith(".bin")), sorted(files))
        self.assertFalse(os.path.exists(server.remote("site", LOCK)))


BIG = 64 * 1024 * 1024


def big_file(path):
    """64 MiB that no run could guess: each MiB differs."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        block = os.urandom(1024 * 1024)
        for number in range(64):
            handle.write(number.to_bytes(4, "big") + block[4:])


class ResumedUpload(TempFolder):
    def test_an_upload_dropped_at_60_percent_goes_on_from_where_the_server_stopped(self):
        big = os.path.join(self.source, "video", "big.bin")
        big_file(big)
        write(os.path.join(self.source, "index.html"), b"home\n")
        # The server drops both connections once the temporary holds 60 %.
        os.makedirs(os.path.join(self.folder, "dropping"))
        server = ftpservers.Pyftpdlib(os.path.join(self.folder, "dropping"),
                                      drop=(".ftpdeploy-tmp-", 1, BIG * 6 // 10))
        self.addCleanup(server.stop)
        result = run_tool(server, self.source, "site", "-parallel=1", "-timeout=10", skip="")
        self.assertEqual(result.code, 0, result)
        with open(big, "rb") as handle:
            self.assertEqual(read(server.remote("site", "video", "big.bin")), handle.read())
        log = ftpservers.read(server.log)
        self.assertIn("DROP", log)
        received = sum(int(count) for count in
                       re.findall(r"(?:STOR|APPE) \S*\.ftpdeploy-tmp-\S* completed=\d bytes=(\d+)",
                                  log))
        # Once and a little: not 60 % and then the whole file again.
        self.assertGreaterEqual(received, BIG)
        self.assertLess(received, BIG * 11 // 10, log)
        self.assertRegex(log, r"APPE \S*\.ftpdeploy-tmp-")
        summary = [line for line in result.lines if line.startswith("sent 2 files")]
        self.assertEqual(len(summary), 1, result)
        match = re.search(r", \S+ \S+ \((\d+) bytes\) sent again, in ", summary[0])
        self.assertIsNotNone(match, summary)
        self.assertLess(int(match.group(1)), BIG // 10)
        self.assertFalse([name for name in names_below(server.remote("site"))
                          if ".ftpdeploy-tmp-" in name])


class DroppingProxy(socket_pump.Proxy):
    """A TCP relay on loopback in front of a server that counts the bytes
    each connection sends the server and cuts the first connection that
    passes cut_after, once, as a network failure would."""

    def __init__(self, port, cut_after):
        super().__init__(port, lambda number, sent: self.cuts == 0 and sent > cut_after)


class SftpTest(unittest.TestCase):
    def start_sshd(self):
        """A temporary folder of the test's own and OpenSSH's sshd in it."""
        folder = ftpservers.make_temp(type(self).__name__)
        self.addCleanup(shutil.rmtree, folder, True)
        server = sshservers.Sshd(folder)
        self.addCleanup(server.stop)
        return folder, server


class LockClockOverSftp(SftpTest):
    def test_a_lock_the_server_wrote_a_minute_ago_is_not_taken_over_whatever_its_text(self):
        folder, server = self.start_sshd()
        known_hosts = server.known_hosts(os.path.join(folder, "known_hosts"))

        def own(path):
            # The account writes its probe there, as into any destination of its own.
            shutil.chown(path, server.user, server.user)

        check_a_fresh_lock_with_an_old_text(self, server, os.path.join(folder, "source"),
                                            "-knownhosts=" + known_hosts, own=own)


class ResumedSftpUpload(SftpTest):
    def test_an_sftp_upload_cut_at_60_percent_goes_on_from_where_the_server_stopped(self):
        folder, server = self.start_sshd()
        proxy = DroppingProxy(server.port, BIG * 6 // 10)
        self.addCleanup(proxy.stop)
        known_hosts = os.path.join(folder, "known_hosts")
        with open(known_hosts, "w") as stream:
            stream.write(sshservers.known_hosts_line("127.0.0.1", proxy.listen_port,
                                                     server.public_key()))
        source = os.path.join(folder, "source")
        big = os.path.join(source, "big.bin")
        big_file(big)
        result = run_tool(server, source, "resumed", "-knownhosts=" + known_hosts,
                          "-parallel=1", "-timeout=10", skip="",
                          host="sftp://127.0.0.1:%d" % proxy.listen_port)
        self.assertEqual(result.code, 0, result)
        self.assertEqual(proxy.cuts, 1, result)
        with open(big, "rb") as handle:
            self.assertEqual(read(server.remote("resumed", "big.bin")), handle.read())
        # The cut connection's 60 %, then the rest: well under twice the file.
        self.assertLess(proxy.received, BIG * 12 // 10, result)
        self.assertRegex(result.output, r", \S+ \S+ \(\d+ bytes\) sent again, in ")
        self.assertFalse([name for name in os.listdir(server.remote("resumed"))
                          if name.startswith(".ftpdeploy-")] != [".ftpdeploy-state"])


if __name__ == "__main__":
    unittest.main()
