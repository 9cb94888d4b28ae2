"""One large file written over several FTP logins at once, each range with
REST right before its STOR into the temporary, then renamed into place, when
FTPDEPLOY_FTP_RANGES_FROM asks for it: on ProFTPD (AllowStoreRestart on) and
vsftpd, which write from the offset; on servers that truncate there or refuse
it, over one connection; with a range's connection cut, whole or not at all."""
import os
import re
import shutil
import signal
import time
import unittest

import ftpservers
from ftpservers import read_bytes, run_tool, write
from test_sftp_ranges import leftovers

MIB = 1024 * 1024
# Files from 4 MiB on go in ranges of at least 1 MiB: the tests' files stay small.
THRESHOLD = {"FTPDEPLOY_FTP_RANGES_FROM": str(4 * MIB)}
# What the run's own connection writes first, before the ranges.
HEAD = 64 * 1024
MISSING = ftpservers.unpacked_servers_missing()
NOT_ROOT = "" if os.geteuid() == 0 else "the servers' accounts need root"


class RangesCase:
    """One server for the class; each test publishes to a folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.folder = ftpservers.make_temp(cls.__name__)
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        os.chmod(cls.folder, 0o755)
        cls.certificates = ftpservers.Certificates(cls.folder)
        server_folder = os.path.join(cls.folder, "server")
        os.makedirs(server_folder)
        cls.server = cls.make_server(server_folder)
        cls.addClassCleanup(cls.server.stop)

    def setUp(self):
        self.dest = self.id().split(".")[-1][:40]
        self.source = os.path.join(self.folder, "source-" + self.dest)
        os.makedirs(self.source, exist_ok=True)

    def deploy(self, *extra, dest=None, environment=THRESHOLD):
        return run_tool(self.server, self.source, dest or self.dest, "-verbose",
                        "-cacert=" + self.certificates.ca, *extra, skip="",
                        environment=environment)

    def log_since(self, since):
        return ftpservers.read(self.server.log)[since:]

    def log_size(self):
        return len(ftpservers.read(self.server.log))

    def send_large(self, size, *extra, dest=None):
        """A new large.bin of size bytes published, checked whole; the run's
        result and vsftpd's protocol log of it."""
        content = os.urandom(size)
        write(os.path.join(self.source, "large.bin"), content)
        since = self.log_size()
        result = self.deploy(*extra, dest=dest)
        self.assert_whole(result, content, dest)
        return result, protocol(self.log_since(since))

    def assert_whole(self, result, content, dest=None):
        self.assertEqual(result.code, 0, result)
        folder = self.server.remote(dest or self.dest)
        self.assertTrue(read_bytes(os.path.join(folder, "large.bin")) == content,
                        "the file differs")
        self.assertEqual(leftovers(folder), [])


def range_offsets(size, ranges):
    """The REST offsets of the ranges after the head."""
    rest = size - HEAD
    length = (rest + ranges - 1) // ranges
    return [HEAD + length * index for index in range(ranges)]


class OverOneConnection:
    """A server that does not write from REST's offset, found by the probe
    once for the run: every large file goes over one connection, whole."""

    def test_each_large_file_goes_over_one_connection_after_one_probe(self):
        first, second = os.urandom(12 * MIB), os.urandom(9 * MIB + 3)
        write(os.path.join(self.source, "large.bin"), first)
        write(os.path.join(self.source, "second.bin"), second)
        # Room for ranges beside the other file's connection.
        result = self.deploy("-parallel=8")
        self.assert_whole(result, first)
        self.assertEqual(read_bytes(self.server.remote(self.dest, "second.bin")), second)
        self.assertNotIn("further connections", result.output)
        # Learnt once for the run, told once, with what the server did.
        notes = re.findall(r"note: the server does not write an upload from where REST says "
                           r"\((.*)\): large files go over one connection each", result.output)
        self.assertEqual(len(notes), 1, result.output)
        self.assertRegex(notes[0], self.found)


@unittest.skipIf(MISSING or NOT_ROOT, MISSING or NOT_ROOT)
class OnProftpd(RangesCase, OverOneConnection, unittest.TestCase):
    """ProFTPD with AllowStoreRestart on still refuses a STOR from past the
    end of the file, where every range but the first starts."""

    # Its 554 comes with a reset of the connection.
    found = r"server: 554 |Connection reset"

    @classmethod
    def make_server(cls, folder):
        return ftpservers.Proftpd(folder, cls.certificates)


@unittest.skipIf(MISSING or NOT_ROOT, MISSING or NOT_ROOT)
class OnProftpdWithoutStoreRestart(RangesCase, OverOneConnection, unittest.TestCase):

    found = r"server: 451 |Connection reset"

    @classmethod
    def make_server(cls, folder):
        return ftpservers.Proftpd(folder, cls.certificates, store_restart=False)


@unittest.skipIf(MISSING or NOT_ROOT, MISSING or NOT_ROOT)
class OnPureFtpd(RangesCase, OverOneConnection, unittest.TestCase):
    """Pure-FTPd truncates the file at REST's offset."""

    # Cut at the second piece's offset: "abc", two zeros, "xy" is 7 bytes.
    found = r"it held 2 bytes, not 7"

    @classmethod
    def make_server(cls, folder):
        return ftpservers.PureFtpd(folder, cls.certificates)


class OnPyftpdlib(RangesCase, OverOneConnection, unittest.TestCase):
    """pyftpdlib refuses a STOR from past the end of the file."""

    found = r"server: 554 "

    @classmethod
    def make_server(cls, folder):
        return ftpservers.Pyftpdlib(folder)


PROTOCOL = re.compile(r'\[pid (\d+)\] (?:\[[^]]*\] )?(FTP command|FTP response|OK UPLOAD): '
                      r'[^,]*, "([^"]*)"')


def protocol(log):
    """vsftpd's log of commands and replies: (pid, kind, text) in order."""
    return PROTOCOL.findall(log)


def range_sessions(events):
    """pid -> the REST offsets past the head it sent, each right before a STOR."""
    found = {}
    last = {}
    for pid, kind, text in events:
        if kind != "FTP command":
            continue
        before = last.get(pid, "")
        if before.startswith("REST ") and int(before.split()[1]) >= HEAD:
            if not text.startswith("STOR "):
                raise AssertionError("REST not right before STOR: %s, %s" % (before, text))
            found.setdefault(pid, []).append(int(before.split()[1]))
        last[pid] = text
    return found


def most_open_at_once(events, pids):
    """The most of the sessions' uploads that had their 150 and no end yet at one time."""
    open_now = most = 0
    for pid, kind, text in events:
        if pid not in pids:
            continue
        if kind == "FTP response" and text.startswith("150"):
            open_now += 1
            most = max(most, open_now)
        elif kind == "OK UPLOAD":
            open_now -= 1
    return most


@unittest.skipIf(NOT_ROOT, NOT_ROOT)
class OnVsftpd(RangesCase, unittest.TestCase):
    """vsftpd without its lock on uploaded files, every command and reply in
    its log with its session's pid; each session moves at most 16 MiB a
    second, so that a range outlasts the others' logins."""

    @classmethod
    def make_server(cls, folder):
        return ftpservers.Vsftpd(folder, cls.certificates, protocol_log=True,
                                 lock_uploads=False, max_rate=16 * MIB)

    def test_each_range_sends_rest_right_before_its_stor_and_they_write_at_once(self):
        # -parallel, the ranges: the run's own connection counts.
        size = 24 * MIB + 999
        for parallel, ranges in [(4, 3), (3, 2), (2, 0)]:
            with self.subTest(parallel=parallel):
                dest = "parallel%d" % parallel
                result, events = self.send_large(size, "-parallel=%d" % parallel, dest=dest)
                sessions = range_sessions(events)
                self.assertEqual(sorted(offset for found in sessions.values() for offset in found),
                                 range_offsets(size, ranges) if ranges else [])
                self.assertEqual(len(sessions), ranges)
                if ranges:
                    self.assertIn("in %d ranges over %d further connections" % (ranges, ranges),
                                  result.output)
                    # Every range's 150 came before any range ended.
                    self.assertEqual(most_open_at_once(events, set(sessions)), ranges)
                    logins = {pid for pid, kind, text in events
                              if kind == "FTP response" and text.startswith("230")}
                    self.assertEqual(len(logins), 1 + ranges)
                else:
                    self.assertNotIn("further connections", result.output)


@unittest.skipIf(NOT_ROOT, NOT_ROOT)
class OnVsftpdLockingUploads(RangesCase, unittest.TestCase):
    """vsftpd's own default: each upload holds a write lock on its file, so
    the ranges wait for one another; the file still arrives whole."""

    @classmethod
    def make_server(cls, folder):
        return ftpservers.Vsftpd(folder, cls.certificates, protocol_log=True)

    def test_the_ranges_go_one_after_another_and_the_file_arrives_whole(self):
        events = self.send_large(12 * MIB + 1, "-parallel=4")[1]
        sessions = range_sessions(events)
        self.assertEqual(len(sessions), 3)
        self.assertEqual(most_open_at_once(events, set(sessions)), 1)


@unittest.skipIf(NOT_ROOT, NOT_ROOT)
class OnVsftpdThreePerAddress(RangesCase, unittest.TestCase):
    """vsftpd taking three sessions from one address: the run's own and two
    further ones; the third range's login is refused."""

    @classmethod
    def make_server(cls, folder):
        return ftpservers.Vsftpd(folder, cls.certificates, protocol_log=True,
                                 lock_uploads=False, max_per_ip=3)

    def test_a_range_whose_login_is_refused_goes_to_the_others(self):
        size = 24 * MIB + 5
        result, events = self.send_large(size, "-parallel=4")
        self.assertIn("in 3 ranges over 3 further connections", result.output)
        self.assertIn("did not start", result.output)
        self.assertNotIn("goes over one connection", result.output)
        sessions = range_sessions(events)
        # Each range once, over the two sessions that logged in.
        self.assertEqual(sorted(offset for found in sessions.values() for offset in found),
                         range_offsets(size, 3))
        self.assertEqual(len(sessions), 2)


@unittest.skipIf(NOT_ROOT, NOT_ROOT)
class CutOnVsftpd(RangesCase, unittest.TestCase):
    """vsftpd's session processes of the ranges killed half-way, as a network
    failure would end them; each session moves at most 6 MiB a second."""

    @classmethod
    def make_server(cls, folder):
        return ftpservers.Vsftpd(folder, cls.certificates, protocol_log=True,
                                 lock_uploads=False, max_rate=6 * MIB)

    def test_a_range_cut_half_way_is_sent_again_or_the_file_goes_over_one_connection(self):
        # How many range sessions are killed: the first one, or every one.
        for kills, note in [(1, False), (100, True)]:
            with self.subTest(kills=kills):
                dest = "cut%d" % kills
                content = os.urandom(12 * MIB + 3)
                write(os.path.join(self.source, "large.bin"), content)
                since = self.log_size()
                process = ftpservers.start_tool(
                    self.server, self.source, dest, "-verbose", "-parallel=4",
                    "-cacert=" + self.certificates.ca, skip="", environment=THRESHOLD)
                self.addCleanup(lambda: process.poll() is None and process.kill())
                killed = set()
                deadline = time.monotonic() + 60
                while process.poll() is None and time.monotonic() < deadline:
                    sessions = range_sessions(protocol(self.log_since(since)))
                    for pid in sessions:
                        if pid not in killed and len(killed) < kills:
                            # Under way: a range takes about 0.7 s.
                            time.sleep(0.3 if kills == 1 else 0.1)
                            killed.add(pid)
                            try:
                                os.kill(int(pid), signal.SIGKILL)
                            except ProcessLookupError:
                                pass
                    time.sleep(0.05)
                output = process.communicate(timeout=60)[0].decode("utf-8", errors="replace")
                result = ftpservers.Result(process.returncode, output)
                self.assertGreaterEqual(len(killed), 1)
                self.assert_whole(result, content, dest)
                self.assertRegex(output, r"the range at \d+ of \S+ broke \(")
                self.assertEqual("goes over one connection" in output, note, output)
    def test_a_signal_under_way_stops_the_ranges_at_once_and_leaves_the_old_file(self):
        write(os.path.join(self.source, "large.bin"), b"old version\n")
        self.assertEqual(self.deploy().code, 0)
        write(os.path.join(self.source, "large.bin"), os.urandom(24 * MIB))
        since = self.log_size()
        process = ftpservers.start_tool(self.server, self.source, self.dest, "-verbose",
                                        "-cacert=" + self.certificates.ca, skip="",
                                        environment=THRESHOLD)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        deadline = time.monotonic() + 30
        while (len(range_sessions(protocol(self.log_since(since)))) < 3
               and process.poll() is None and time.monotonic() < deadline):
            time.sleep(0.05)
        self.assertIsNone(process.poll(), "the run ended before its ranges were under way")
        signalled = time.monotonic()
        process.send_signal(signal.SIGTERM)
        output = process.communicate(timeout=30)[0].decode("utf-8", errors="replace")
        self.assertEqual(process.returncode, 143, output)
        self.assertLess(time.monotonic() - signalled, 5, output)
        self.assertIn("further connections", output)
        self.assertNotIn("goes over one connection", output)
        self.assertEqual(read_bytes(self.server.remote(self.dest, "large.bin")), b"old version\n")


if __name__ == "__main__":
    unittest.main()
