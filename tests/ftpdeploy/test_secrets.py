"""The password of an ftpdeploy run: gone from the argument memory that
every local user can read while the tool runs, no core file and no other
user's access to the process, taken from FTPDEPLOY_PASSWORD without
-Password; masked in what the server says, never in the tool's own words."""
import os
import select
import shutil
import subprocess
import time
import unittest

import ftpservers
from ftpservers import PASSWORD, run_tool, write

NOBODY = 65534


def argument_memory(pid):
    """The bytes between arg_start and arg_end, read from /proc/PID/mem."""
    with open("/proc/%d/stat" % pid) as stream:
        fields = stream.read().rsplit(")", 1)[1].split()
    # Fields 48 and 49 of stat(5); the list starts at field 3.
    start, end = int(fields[45]), int(fields[46])
    with open("/proc/%d/mem" % pid, "rb") as memory:
        memory.seek(start)
        return memory.read(end - start)


def read_until(process, marker, timeout):
    """The tool's output up to the line starting with marker, bounded."""
    output = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and marker not in output:
        ready, _, _ = select.select([process.stdout], [], [], 0.2)
        if ready:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            output += chunk
    return output


class ArgumentMemory(unittest.TestCase):
    def setUp(self):
        self.folder = ftpservers.make_temp("secrets")
        self.addCleanup(shutil.rmtree, self.folder, True)
        # The tool runs as nobody, which must read the source.
        os.chmod(self.folder, 0o755)
        self.source = os.path.join(self.folder, "source")
        write(os.path.join(self.source, "a.txt"), b"first\n")
        # The server takes its time over the login: the run is in its middle.
        self.server = ftpservers.HostileFtpd(os.path.join(self.folder, "server"), stall_login=2)
        self.addCleanup(self.server.stop)

    def start(self, arguments, password=None):
        process = subprocess.Popen(
            [ftpservers.tool(), "-source=" + self.source, "-dest=site",
             "-Host=" + self.server.host(), "-UserName=" + self.server.user] + arguments +
            ["-skip:directory=", "-parallel=1"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            env=ftpservers.tool_environment(password), user=NOBODY, group=NOBODY,
            extra_groups=[])
        self.addCleanup(process.wait, 30)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def test_during_the_run_the_password_is_in_no_argument_and_the_process_is_closed(self):
        process = self.start(["-Password=" + PASSWORD])
        output = read_until(process, b"ftpdeploy: publishing", 20)
        self.assertIn(b"ftpdeploy: publishing", output)
        self.assertIsNone(process.poll(), output)
        with open("/proc/%d/cmdline" % process.pid, "rb") as stream:
            cmdline = stream.read()
        memory = argument_memory(process.pid)
        with open("/proc/%d/limits" % process.pid) as stream:
            limits = stream.read()
        with open("/proc/%d/status" % process.pid) as stream:
            status = stream.read()
        owners = [os.stat("/proc/%d/%s" % (process.pid, name)).st_uid
                  for name in ("environ", "mem", "status")]
        self.assertEqual(process.wait(60), 0, output + process.stdout.read())

        secret = PASSWORD.encode()
        for what, text in (("cmdline", cmdline), ("argument memory", memory)):
            self.assertNotIn(secret, text, what)
            # Nothing of it either: the first word alone is a give-away too.
            self.assertNotIn(secret.split(b" ")[0], text, what)
            self.assertIn(b"-Password=\0", text, what)
            self.assertIn(b"-UserName=deployer\0", text, what)
        self.assertRegex(limits, r"(?m)^Max core file size\s+0\s+0\s")
        # The files of a process that is not dumpable belong to root, so its
        # own user cannot read its memory or environment either.
        self.assertRegex(status, r"(?m)^Uid:\s+%d\s" % NOBODY)
        self.assertEqual(owners, [0, 0, 0])

    def test_the_environment_stands_in_for_a_missing_password_option(self):
        process = self.start([], password=PASSWORD)
        output = read_until(process, b"ftpdeploy: publishing", 20)
        with open("/proc/%d/cmdline" % process.pid, "rb") as stream:
            self.assertNotIn(b"-Password", stream.read())
        self.assertEqual(process.wait(60), 0, output + process.stdout.read())
        with open(self.server.remote("site", "a.txt"), "rb") as stream:
            self.assertEqual(stream.read(), b"first\n")
        # Without either, it is the usage error.
        done = subprocess.run([ftpservers.tool(), "-source=" + self.source, "-dest=site",
                               "-Host=" + self.server.host(), "-UserName=u"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, env=ftpservers.tool_environment(),
                              timeout=30)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout.decode().splitlines(),
                         ["ftpdeploy: missing option -Password (or set FTPDEPLOY_PASSWORD)"])


class Masking(unittest.TestCase):
    def setUp(self):
        self.folder = ftpservers.make_temp("masking")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.source = os.path.join(self.folder, "source")

    def serve(self, name, **options):
        server = ftpservers.HostileFtpd(os.path.join(self.folder, name), **options)
        self.addCleanup(server.stop)
        return server

    def test_the_tools_own_words_stay_when_the_password_equals_them(self):
        write(os.path.join(self.source, "index.html"), b"hello")
        write(os.path.join(self.source, "deployer", "page.txt"), b"page")
        for password in ("index", "deployer"):
            with self.subTest(password):
                server = self.serve(password, user="deployer", password=password)
                result = run_tool(server, self.source, "site", password=password, skip="")
                self.assertEqual(result.code, 0, result)
                self.assertNotIn("***", result.output)
                self.assertEqual(result.lines[0], "ftpdeploy: publishing %s to %s as deployer"
                                 % (self.source, server.host()))
                # Progress lines come in the order the transfers end.
                progress = sorted(line.split("] ", 1)[1] for line in result.lines
                                  if line.startswith("["))
                self.assertEqual(progress, ["deployer/page.txt 4 B", "index.html 5 B"], result)
                self.assertIn("created folder deployer/", result.lines)
                self.assertEqual(result.lines[-1],
                                 "ftpdeploy: published to %s /site" % server.host())

    def test_a_short_password_echoed_by_the_server_is_masked(self):
        write(os.path.join(self.source, "index.html"), b"hello")
        server = self.serve("echo", echo_password=True)
        for wrong in ("abc", "x"):
            with self.subTest(wrong):
                result = run_tool(server, self.source, "site", password=wrong)
                self.assertEqual(result.code, 4, result)
                self.assertIn("(server: 530 Login incorrect: *** is not the password.)",
                              result.lines[-1])
                self.assertNotIn(wrong + " is", result.output)
        self.assertFalse(os.path.exists(server.remote("site")))


if __name__ == "__main__":
    unittest.main()
