"""One large file written over several SSH sessions at once, each at its own
offset into the temporary, then renamed into place: against OpenSSH's sshd,
directly and behind a proxy of the test's own that refuses or cuts the
further connections."""
import os
import shutil
import signal
import subprocess
import time
import unittest

import ftpservers
import socket_pump
import sshservers
from ftpservers import read_bytes, run_tool, write
from test_replace import names_below
from test_leftovers import SftpTest
from test_sftp import SftpCase
from test_sftp_keys import PASSPHRASE, Agent, KeyCase

MIB = 1024 * 1024
# Files from 4 MiB on go in ranges of at least 1 MiB: the tests' files stay small.
THRESHOLD = {"FTPDEPLOY_SFTP_RANGES_FROM": str(4 * MIB)}


def sessions_at_once(log):
    """The most SSH sessions of sshd's log (its lines in order) open at one time."""
    open_now = most = 0
    for line in log.splitlines():
        if line.startswith("Accepted "):
            open_now += 1
            most = max(most, open_now)
        elif line.startswith("Disconnected from user "):
            open_now -= 1
    return most


def known_through(path, proxy, public_key):
    """A known_hosts file at path that knows the key for the proxy's port."""
    with open(path, "w") as stream:
        stream.write(sshservers.known_hosts_line("127.0.0.1", proxy.listen_port, public_key))
    return path


def leftovers(folder):
    return [name for name in names_below(folder)
            if ".ftpdeploy-tmp-" in name or ".ftpdeploy-old-" in name]


class Ranges(SftpCase):

    def test_a_large_file_goes_in_ranges_over_the_connections_parallel_leaves(self):
        # -parallel, the ranges: the run's own connection counts.
        for parallel, ranges in [(4, 3), (3, 2), (2, 0), (1, 0)]:
            with self.subTest(parallel=parallel):
                dest = "parallel%d" % parallel
                content = os.urandom(40 * MIB + 12345)
                write(os.path.join(self.source, "large.bin"), content)
                since = self.server.log_size()
                result = self.deploy("-verbose", "-parallel=%d" % parallel, dest=dest,
                                     environment=THRESHOLD)
                self.assertEqual(result.code, 0, result)
                self.assertTrue(read_bytes(self.server.remote(dest, "large.bin")) == content,
                                "the file differs")
                at_once = sessions_at_once(ftpservers.read(self.server.log)[since:])
                self.assertLessEqual(at_once, parallel)
                if ranges:
                    self.assertIn("in %d ranges over %d further sessions" % (ranges, ranges),
                                  result.output)
                    self.assertEqual(at_once, 1 + ranges)
                else:
                    self.assertNotIn("further sessions", result.output)
                    self.assertEqual(at_once, 1)
                self.assertEqual(leftovers(self.server.remote(dest)), [])

    def test_a_changed_large_file_replaces_the_old_one_whole_beside_a_small_one(self):
        # Sizes that differ: both runs may fall in one second of the files' times.
        for size, small in ((24 * MIB, b"small\n"), (20 * MIB + 1, b"smaller\n")):
            content = os.urandom(size)
            write(os.path.join(self.source, "large.bin"), content)
            write(os.path.join(self.source, "small.txt"), small)
            since = self.server.log_size()
            # Two connections for the two files, open or opening: three places left.
            result = self.deploy("-verbose", "-parallel=5", environment=THRESHOLD)
            self.assertEqual(result.code, 0, result)
            self.assertRegex(result.output, r"in [23] ranges over [23] further sessions")
            self.assertLessEqual(sessions_at_once(ftpservers.read(self.server.log)[since:]), 5)
            self.assertTrue(read_bytes(self.server.remote(self.dest, "large.bin")) == content,
                            "the file differs after sending %d bytes" % size)
            self.assertEqual(read_bytes(self.server.remote(self.dest, "small.txt")), small)
            self.assertEqual(leftovers(self.server.remote(self.dest)), [])


class Stopped(SftpCase):

    def test_a_signal_under_way_stops_the_ranges_at_once_and_leaves_the_old_file(self):
        big = os.path.join(self.source, "big.bin")
        write(big, b"old version\n")
        self.assertEqual(self.deploy().code, 0)
        new = os.urandom(MIB) * 160
        write(big, new)
        arguments = ftpservers.tool_arguments(self.server, self.source, self.dest,
                                              "-knownhosts=" + self.known_hosts, "-verbose")
        process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL,
                                   env=ftpservers.tool_environment(extra=THRESHOLD))
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        folder = self.server.remote(self.dest)
        caught = ftpservers.stop_while_uploading(process, folder, least=MIB + 1)
        self.assertIsNotNone(caught, "the upload was not caught under way")
        signalled = time.monotonic()
        process.send_signal(signal.SIGTERM)
        os.kill(process.pid, signal.SIGCONT)
        output = process.communicate(timeout=30)[0].decode("utf-8", errors="replace")
        self.assertEqual(process.returncode, 143, output)
        self.assertLess(time.monotonic() - signalled, 5, output)
        self.assertIn("further sessions", output)
        self.assertRegex(output.splitlines()[-1], r"^ftpdeploy: stopped by SIGTERM: ")
        self.assertNotIn("goes over one connection", output)
        self.assertEqual(read_bytes(os.path.join(folder, "big.bin")), b"old version\n")

        again = self.deploy(environment=THRESHOLD)
        self.assertEqual(again.code, 0, again)
        self.assertTrue(read_bytes(os.path.join(folder, "big.bin")) == new, "the file differs")
        self.assertEqual(leftovers(folder), [])


class StoppedWhileTheServerWaits(SftpTest):

    def test_a_signal_ends_sessions_that_wait_for_a_silent_server_at_once(self):
        folder, server = self.start_sshd()
        # The range sessions' data stops reaching the server after 2 MiB:
        # each waits for acknowledgements, up to twice -timeout.
        proxy = socket_pump.Proxy(server.port, lambda number, sent: False,
                                  stall=lambda number, sent: number > 1 and sent > 2 * MIB)
        self.addCleanup(proxy.stop)
        known_hosts = known_through(os.path.join(folder, "known_hosts"), proxy, server.public_key())
        source = os.path.join(folder, "source")
        write(os.path.join(source, "large.bin"), os.urandom(24 * MIB))
        arguments = ftpservers.tool_arguments(server, source, "site", "-knownhosts=" + known_hosts,
                                              "-timeout=30", skip="",
                                              host="sftp://127.0.0.1:%d" % proxy.listen_port)
        process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL,
                                   env=ftpservers.tool_environment(extra=THRESHOLD))
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        deadline = time.monotonic() + 30
        while proxy.stalls < 3 and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(proxy.stalls, 3, "the sessions were not held")
        signalled = time.monotonic()
        process.send_signal(signal.SIGTERM)
        output = process.communicate(timeout=30)[0].decode("utf-8", errors="replace")
        self.assertEqual(process.returncode, 143, output)
        self.assertLess(time.monotonic() - signalled, 5, output)
        self.assertFalse(os.path.exists(server.remote("site", "large.bin")), output)


class HostKeyTypes(sshservers.SshdCase):
    """A server with an Ed25519 and an ECDSA host key: the sessions ask for
    the type the known_hosts entry has, as the first connection does."""

    @classmethod
    def sshd_options(cls):
        return {"more_key_kinds": ("ecdsa",)}

    def test_the_sessions_check_the_key_type_the_known_hosts_file_holds(self):
        source = os.path.join(self.folder, "source")
        content = os.urandom(24 * MIB)
        write(os.path.join(source, "large.bin"), content)
        for kind in (None, "ecdsa"):
            with self.subTest(kind=kind or "ed25519"):
                known_hosts = os.path.join(self.folder, "known_hosts-%s" % kind)
                with open(known_hosts, "w") as stream:
                    stream.write(sshservers.known_hosts_line(
                        self.server.address, self.server.port, self.server.public_key(kind)))
                dest = "kind-%s" % kind
                result = run_tool(self.server, source, dest, "-knownhosts=" + known_hosts,
                                  "-verbose", environment=THRESHOLD)
                self.assertEqual(result.code, 0, result)
                self.assertIn("in 3 ranges over 3 further sessions", result.output)
                self.assertNotIn("did not start", result.output)
                self.assertTrue(read_bytes(self.server.remote(dest, "large.bin")) == content,
                                "the file differs")


class AnotherHostKey(unittest.TestCase):
    """A proxy that takes the first connection to one sshd and the others to
    a second one with a host key of its own, which known_hosts does not hold."""

    @classmethod
    def setUpClass(cls):
        cls.folder = ftpservers.make_temp(cls.__name__)
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        # The accounts reach their homes below it.
        os.chmod(cls.folder, 0o755)
        cls.servers = []
        for name in ("known", "stranger"):
            os.makedirs(os.path.join(cls.folder, name))
            cls.servers.append(sshservers.Sshd(os.path.join(cls.folder, name)))
            cls.addClassCleanup(cls.servers[-1].stop)

    def test_a_session_that_meets_another_host_key_is_not_used_and_gets_no_password(self):
        known, stranger = self.servers
        proxy = socket_pump.Proxy(known.port, lambda number, sent: False,
                                  port_of=lambda number: known.port if number == 1 else stranger.port)
        self.addCleanup(proxy.stop)
        known_hosts = known_through(os.path.join(self.folder, "known_hosts"), proxy,
                                    known.public_key())
        source = os.path.join(self.folder, "source")
        content = os.urandom(24 * MIB)
        write(os.path.join(source, "large.bin"), content)
        result = run_tool(known, source, "site", "-knownhosts=" + known_hosts, "-verbose",
                          environment=THRESHOLD, host="sftp://127.0.0.1:%d" % proxy.listen_port)
        self.assertEqual(result.code, 0, result)
        self.assertGreater(proxy.connections, 1)
        self.assertIn("the server's host key is not the one known for it", result.output)
        self.assertIn("goes over one connection", result.output)
        self.assertEqual(stranger.password_tries(), [], "the password reached the other server")
        self.assertTrue(read_bytes(known.remote("site", "large.bin")) == content, "the file differs")
        self.assertEqual(leftovers(known.remote("site")), [])


class RangesByKey(KeyCase):
    """The further sessions log in with the key that logged the first one in."""

    def test_each_way_of_logging_in_by_key_serves_the_ranges(self):
        agent = Agent(self.keys["ed25519"])
        self.addCleanup(agent.stop)
        cases = [
            ("agent", [], {"SSH_AUTH_SOCK": agent.socket}),
            ("identity", ["-identity=" + self.keys["second"]], {}),
            ("encrypted", ["-identity=" + self.keys["encrypted"]],
             {"FTPDEPLOY_KEY_PASSPHRASE": PASSPHRASE}),
        ]
        # The large file alone: the first connection and three sessions.
        os.remove(os.path.join(self.source, "index.html"))
        for name, extra, environment in cases:
            with self.subTest(login=name):
                content = os.urandom(24 * MIB)
                write(os.path.join(self.source, "large.bin"), content)
                before = self.server.key_logins()
                result = run_tool(self.server, self.source, name, "-knownhosts=" + self.known_hosts,
                                  "-verbose", *extra, password="",
                                  environment=dict({"HOME": self.home, "SSH_AUTH_SOCK": ""},
                                                   **THRESHOLD, **environment))
                self.assertEqual(result.code, 0, result)
                self.assertNotIn(PASSPHRASE, result.output)
                self.assertIn("in 3 ranges over 3 further sessions", result.output)
                self.assertNotIn("did not start", result.output)
                self.assertEqual(self.server.key_logins() - before, 4)
                self.assertTrue(read_bytes(self.server.remote(name, "large.bin")) == content,
                                "the file differs")


class BehindAProxy(unittest.TestCase):
    """sshd behind a proxy that numbers its connections; each test a rule
    of its own (rule(number): None passes the connection, 0 closes it at
    once, N cuts it once the client has sent N bytes) and a destination."""

    @classmethod
    def setUpClass(cls):
        cls.folder = ftpservers.make_temp(cls.__name__)
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.server = sshservers.Sshd(cls.folder)
        cls.addClassCleanup(cls.server.stop)

    def setUp(self):
        self.dest = self.id().split(".")[-1][:40]
        self.source = os.path.join(self.folder, "source-" + self.dest)
        os.makedirs(self.source)
        self.rule = lambda number: None
        self.proxy = socket_pump.Proxy(self.server.port, self.cut,
                                       refuse=lambda number: self.rule(number) == 0)
        self.addCleanup(self.proxy.stop)
        self.known_hosts = known_through(os.path.join(self.folder, "known_hosts-" + self.dest),
                                         self.proxy, self.server.public_key())

    def cut(self, number, sent):
        limit = self.rule(number)
        return limit is not None and sent > limit

    def publish(self, content):
        write(os.path.join(self.source, "large.bin"), content)
        result = run_tool(self.server, self.source, self.dest, "-knownhosts=" + self.known_hosts,
                          "-verbose", "-timeout=10", skip="", environment=THRESHOLD,
                          host="sftp://127.0.0.1:%d" % self.proxy.listen_port)
        self.assertEqual(result.code, 0, result)
        # Never a mix: the final name holds the whole new file.
        self.assertTrue(read_bytes(self.server.remote(self.dest, "large.bin")) == content,
                        "the file differs")
        self.assertEqual(leftovers(self.server.remote(self.dest)), [])
        return result

    def test_a_server_that_takes_one_connection_gets_the_file_whole_over_it(self):
        self.rule = lambda number: None if number == 1 else 0
        since = self.server.log_size()
        result = self.publish(os.urandom(32 * MIB))
        self.assertGreater(self.proxy.connections, 1)
        self.assertIn("goes over one connection", result.output)
        self.assertEqual(self.server.logins() - ftpservers.read(self.server.log)[:since]
                         .count("Accepted password"), 1)

    def test_a_range_cut_half_way_goes_on_from_where_the_server_confirmed_it(self):
        size = 32 * MIB
        # The second connection is a range's: cut once it has sent 3 MiB.
        self.rule = lambda number: 3 * MIB if number == 2 else None
        result = self.publish(os.urandom(size))
        self.assertEqual(self.proxy.cuts, 1, result)
        self.assertRegex(result.output, r"broke after \d+ bytes .*: it goes on from there")
        self.assertNotIn("goes over one connection", result.output)
        # The confirmed part is not sent again.
        self.assertLess(self.proxy.received, size * 11 // 10)

    def test_ranges_cut_on_every_try_fall_back_and_replace_the_old_file_whole(self):
        self.publish(os.urandom(16 * MIB))
        # Every connection of the next run but its first is cut after 1 MiB.
        first = self.proxy.connections + 1
        self.rule = lambda number: MIB if number > first else None
        result = self.publish(os.urandom(24 * MIB + 7))
        self.assertIn("given up", result.output)
        self.assertIn("goes over one connection", result.output)


if __name__ == "__main__":
    unittest.main()
