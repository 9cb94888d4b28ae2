"""ftpdeploy while it runs: progress lines of a slow file as it travels,
the FTP dialogue of -verbose without the password, and -h."""
import os
import re
import subprocess
import time
import unittest

import ftpservers
from ftpservers import PASSWORD, TempFolder, run_tool, write

PROGRESS = re.compile(r"^  big\.bin: [\d.]+ (?:B|KiB|MiB) of 24\.0 MiB \((\d+)%\), "
                      r"[\d.]+ (?:B|KiB|MiB)/s$")


class Progress(TempFolder):
    def test_a_slow_file_reports_about_once_a_second_while_it_travels(self):
        # 24 MiB at 3 MiB a second: eight seconds on the way, of which the
        # socket buffers of loopback have been seen to hide more than two.
        server = self.start(ftpservers.Pyftpdlib(
            self.folder, arguments=["--trickle-uploads", "--trickle-rate", str(3 * 1024 * 1024)]))
        content = os.urandom(24 * 1024 * 1024)
        write(os.path.join(self.source, "a.txt"), b"small\n")
        write(os.path.join(self.source, "big.bin"), content)
        process = ftpservers.start_tool(server, self.source, "site", "-parallel=1", skip="")
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        arrivals = []
        for raw in process.stdout:
            arrivals.append((time.monotonic(), raw.decode("utf-8").rstrip("\n")))
        self.assertEqual(process.wait(30), 0, arrivals)
        lines = [line for _, line in arrivals]
        done = next(at for at, line in arrivals if line.startswith("[2/2] big.bin 24.0 MiB"))
        progress = [(at, PROGRESS.match(line)) for at, line in arrivals
                    if line.startswith("  big.bin:")]
        self.assertTrue(all(match for _, match in progress), lines)
        self.assertGreaterEqual(len(progress), 2, lines)
        # No more than about one a second of the transfer, the first after a second.
        self.assertLessEqual(len(progress), done - progress[0][0] + 2, lines)
        percents = [int(match.group(1)) for _, match in progress]
        self.assertEqual(percents, sorted(set(percents)), lines)
        self.assertLess(percents[-1], 100, lines)
        # Each came while the file travelled, not in a burst at its end.
        self.assertGreater(done - progress[0][0], 2.0, lines)
        for (earlier, _), (later, _) in zip(progress, progress[1:]):
            self.assertGreater(later - earlier, 0.5, lines)
        self.assertLess(progress[-1][0], done)
        self.assertFalse([line for line in lines if line.startswith("  a.txt")], lines)
        with open(server.remote("site", "big.bin"), "rb") as stream:
            self.assertEqual(stream.read(), content)


class Verbose(TempFolder):
    def test_shows_commands_and_replies_but_never_the_password(self):
        server = self.start(ftpservers.Pyftpdlib(self.folder))
        write(os.path.join(self.source, "index.html"), b"hello\n")
        quiet = run_tool(server, self.source, "site", skip="")
        self.assertEqual(quiet.code, 0, quiet)
        self.assertFalse([line for line in quiet.lines if line.startswith(("> ", "< "))], quiet)
        write(os.path.join(self.source, "index.html"), b"changed\n")
        result = run_tool(server, self.source, "site", "-verbose", skip="")
        self.assertEqual(result.code, 0, result)
        for line in ("> USER deployer", "> PASS ***"):
            self.assertIn(line, result.lines)
        for start in ("< 220", "< 331", "< 230", "> MLSD ", "> STOR ", "< 226", "> RNFR ",
                      "> RNTO "):
            self.assertTrue([line for line in result.lines if line.startswith(start)],
                            (start, result))
        self.assertNotIn(PASSWORD, result.output)
        # The tool's own lines are still there, in full.
        self.assertIn("[1/1] index.html 8 B", result.lines)
        with open(server.remote("site", "index.html"), "rb") as stream:
            self.assertEqual(stream.read(), b"changed\n")

    def test_a_password_in_a_reply_is_masked(self):
        write(os.path.join(self.source, "index.html"), b"hello")
        server = self.start(ftpservers.HostileFtpd(os.path.join(self.folder, "echo"),
                                                   echo_password=True))
        for wrong in ("abc", "x"):
            with self.subTest(wrong):
                result = run_tool(server, self.source, "site", "-verbose", password=wrong)
                self.assertEqual(result.code, 4, result)
                self.assertIn("> PASS ***", result.lines)
                self.assertIn("< 530 Login incorrect: *** is not the password.", result.lines)
                self.assertNotIn(wrong + " is", result.output)
                self.assertNotIn("PASS " + wrong, result.output)


class Help(unittest.TestCase):
    def test_h_is_help(self):
        shown = {}
        for option in ("-h", "--help"):
            done = subprocess.run([ftpservers.tool(), option], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=30)
            self.assertEqual(done.returncode, 0, done)
            self.assertEqual(done.stderr, b"")
            shown[option] = done.stdout
        self.assertEqual(shown["-h"], shown["--help"])
        self.assertIn(b"-verbose", shown["-h"])


if __name__ == "__main__":
    unittest.main()
