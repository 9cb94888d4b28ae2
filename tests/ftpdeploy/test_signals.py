"""ftpdeploy stopped by SIGTERM or SIGINT in the middle of an upload: it
ends within seconds through its normal path, with 143 or 130 and one line
saying what was and was not sent, and no final name holds a partial file."""
import os
import re
import signal
import subprocess
import time
import unittest

import ftpservers
from ftpservers import PASSWORD, TempFolder, write, read_bytes as read

BIG = 8 * 1024 * 1024
# 256 KiB a second: big.bin takes half a minute, a.txt a moment.
THROTTLE = 256 * 1024


class StopSignals(TempFolder):
    def stopped_run(self, signum):
        folder = os.path.join(self.folder, signal.Signals(signum).name)
        os.makedirs(folder)
        server = self.start(ftpservers.Pyftpdlib(folder, arguments=["--throttle", str(THROTTLE)]))
        source = os.path.join(folder, "source")
        write(os.path.join(source, "a.txt"), b"first\n")
        write(os.path.join(source, "big.bin"), os.urandom(BIG))
        write(os.path.join(source, "z.txt"), b"last\n")
        site = server.remote("site")
        write(os.path.join(site, "big.bin"), b"old version\n")
        process = ftpservers.start_tool(server, source, "site", "-parallel=1", skip="")
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        # Until the upload of big.bin is under way; stopped there, it gets the signal.
        if ftpservers.stop_while_uploading(process, site, least=64 * 1024) is None:
            self.fail("the upload of big.bin never started: %s" % process.communicate(timeout=30)[0])
        signalled = time.monotonic()
        process.send_signal(signum)
        os.kill(process.pid, signal.SIGCONT)
        output = process.communicate(timeout=20)[0].decode("utf-8", errors="replace")
        return server, process.returncode, time.monotonic() - signalled, output

    def test_a_signal_stops_the_run_at_once_leaving_only_temporaries(self):
        for signum, code in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
            name = signal.Signals(signum).name
            with self.subTest(signal=name):
                server, returncode, elapsed, output = self.stopped_run(signum)
                self.assertEqual(returncode, code, output)
                self.assertLess(elapsed, 5, output)
                lines = output.splitlines()
                self.assertRegex(lines[-1], r"^ftpdeploy: stopped by %s: 1 file sent \(6 B\), 2 not"
                                 r" sent, 0 unchanged; on %s /site each file not sent is as it was$"
                                 % (name, re.escape(server.host())))
                self.assertEqual(len([line for line in lines if "stopped by" in line]), 1, output)
                self.assertFalse([line for line in lines if line.startswith("retry ")], output)
                site = server.remote("site")
                self.assertEqual(read(os.path.join(site, "a.txt")), b"first\n")
                self.assertEqual(read(os.path.join(site, "big.bin")), b"old version\n")
                # Every other name is one of the tool's own: the lock is gone.
                others = sorted(set(os.listdir(site)) - {"a.txt", "big.bin"})
                for other in others:
                    self.assertTrue(other.startswith(".ftpdeploy-tmp-"), others)
                self.assertNotIn(".ftpdeploy-lock", others)
                self.assertNotIn(PASSWORD, output)

    def test_a_signal_ends_the_wait_for_another_runs_lock(self):
        server = self.start(ftpservers.Pyftpdlib(self.folder, arguments=["--throttle", str(THROTTLE)]))
        write(os.path.join(self.source, "big.bin"), os.urandom(BIG))

        def start(output):
            return ftpservers.start_tool(server, self.source, "site", "-parallel=1", skip="",
                                         output=output)

        first = start(subprocess.DEVNULL)
        self.addCleanup(first.wait)
        self.addCleanup(lambda: first.poll() is None and first.kill())
        lock = server.remote("site", ".ftpdeploy-lock")
        deadline = time.monotonic() + 20
        while not os.path.isdir(lock) and time.monotonic() < deadline:
            time.sleep(0.05)
        second = start(subprocess.PIPE)
        self.addCleanup(second.wait)
        self.addCleanup(lambda: second.poll() is None and second.kill())
        for raw in second.stdout:
            if b"waiting up to" in raw:
                break
        signalled = time.monotonic()
        second.send_signal(signal.SIGTERM)
        output = second.communicate(timeout=20)[0].decode("utf-8", errors="replace")
        self.assertEqual(second.returncode, 143, output)
        self.assertLess(time.monotonic() - signalled, 5, output)
        self.assertRegex(output.splitlines()[-1], r"^ftpdeploy: stopped by SIGTERM: 0 files sent"
                         r" \(0 B\), 1 not sent, 0 unchanged; ")
        # The first run's lock is its own still, and that run goes on.
        self.assertTrue(os.path.isdir(lock))
        self.assertIsNone(first.poll())


class HeldReply(TempFolder):
    def stopped_while_held(self, name, content, code, **holding):
        """Publishes name over an old version on a server that holds back the
        reply code, and sends SIGTERM while it does: the site, the exit status,
        the seconds from the signal to the end, and the output."""
        server = self.start(ftpservers.HostileFtpd(self.folder, **holding))
        write(os.path.join(self.source, name), content)
        site = server.remote("site")
        write(os.path.join(site, name), b"old version\n")
        process = ftpservers.start_tool(server, self.source, "site", "-parallel=1", skip="")
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        holding_line = "holding back the reply %s" % code
        deadline = time.monotonic() + 20
        while holding_line not in ftpservers.read(server.log) and time.monotonic() < deadline:
            self.assertIsNone(process.poll())
            time.sleep(0.02)
        self.assertIn(holding_line, ftpservers.read(server.log))
        signalled = time.monotonic()
        process.send_signal(signal.SIGTERM)
        output = process.communicate(timeout=30)[0].decode("utf-8", errors="replace")
        return site, process.returncode, time.monotonic() - signalled, output

    def test_a_signal_gives_up_a_final_reply_the_server_holds_back(self):
        # Small enough for the socket buffers: all of it is out, only the 226 is awaited.
        site, returncode, elapsed, output = self.stopped_while_held(
            "big.bin", os.urandom(256 * 1024), 226, hold_final_reply=20)
        self.assertEqual(returncode, 143, output)
        self.assertLess(elapsed, 1.5, output)
        lines = output.splitlines()
        self.assertRegex(lines[-2], r"^sent 0 files \(0 B, 0 bytes\), 0 unchanged, 1 failed, in"
                         r" \d+\.\d s; stopped under way, may not have arrived: big\.bin$")
        self.assertRegex(lines[-1], r"^ftpdeploy: stopped by SIGTERM: 0 files sent \(0 B\), 1 not"
                         r" sent, 0 unchanged; ")
        self.assertEqual(read(os.path.join(site, "big.bin")), b"old version\n")
        others = sorted(set(os.listdir(site)) - {"big.bin"})
        for other in others:
            self.assertTrue(other.startswith(".ftpdeploy-tmp-"), others)

    def test_a_signal_gives_up_a_command_reply_the_server_holds_back(self):
        content = os.urandom(64 * 1024)
        site, returncode, elapsed, output = self.stopped_while_held(
            "page.html", content, 250, hold_rename_reply=20)
        self.assertEqual(returncode, 143, output)
        # About a second of grace for the commands under way, then they are given up.
        self.assertLess(elapsed, 2.5, output)
        self.assertRegex(output.splitlines()[-1], r"^ftpdeploy: stopped by SIGTERM: ")
        # The rename went through on the server: the final name is whole, old or new.
        self.assertIn(read(os.path.join(site, "page.html")), (b"old version\n", content))

if __name__ == "__main__":
    unittest.main()
