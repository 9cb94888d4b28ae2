"""ftpdeploy when things go wrong: the arguments, a host with nothing
listening, connections dropped mid-file, servers allowing few connections;
and its output reaching a pipe while it runs."""
import os
import subprocess
import time
import unittest

import ftpservers
from ftpservers import PASSWORD, TempFolder, run_tool, write


class Arguments(TempFolder):
    def run_raw(self, *arguments):
        done = subprocess.run([ftpservers.tool()] + list(arguments), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=30)
        return done.returncode, done.stdout.decode("utf-8", errors="replace").splitlines()

    def test_usage_errors_are_2_with_one_line_saying_which(self):
        complete = ["-source=" + self.folder, "-dest=/", "-Host=127.0.0.1:1", "-UserName=u",
                    "-Password=" + PASSWORD, "-skip:directory=App_Data"]
        cases = [
            ([a for a in complete if not a.startswith("-Host=")], "missing option -Host"),
            ([a for a in complete if not a.startswith("-Password=")],
             "missing option -Password (or set FTPDEPLOY_PASSWORD)"),
            (complete + ["-Pasword=" + PASSWORD], "unknown option -Pasword"),
            (complete + ["-parallel=99"], "-parallel takes a number from 1 to 16"),
            (complete[:4] + ["-Password=" + PASSWORD.split(" ")[0], PASSWORD.split(" ")[1]]
             + complete[5:], "argument 6 is no option"),
        ]
        for arguments, message in cases:
            code, lines = self.run_raw(*arguments)
            self.assertEqual(code, 2, lines)
            self.assertEqual(lines, ["ftpdeploy: " + message])
        code, lines = self.run_raw()
        self.assertEqual(code, 2)
        self.assertEqual(len(lines), 1)
        self.assertTrue(lines[0].startswith("usage: ftpdeploy -source=FOLDER"), lines)

    def test_help_and_version_answer_alone_with_0(self):
        code, lines = self.run_raw("--help")
        self.assertEqual(code, 0, lines)
        self.assertTrue(lines[0].startswith("Usage: ftpdeploy -source=FOLDER -dest=PATH"), lines)
        for option in ("-source=", "-dest=", "-Host=", "-UserName=", "-Password=",
                       "-skip:directory=", "-parallel=", "-whatif", "-cacert=", "-retrypause="):
            self.assertTrue(any(line.lstrip().startswith(option) for line in lines), option)
        code, lines = self.run_raw("--version")
        self.assertEqual((code, len(lines)), (0, 1), lines)
        self.assertRegex(lines[0], r"^ftpdeploy \d+\.\d+\.\d+$")
        # Among the other options it is no option of the tool's.
        code, lines = self.run_raw("-source=" + self.folder, "--help")
        self.assertEqual(code, 2, lines)

    def test_a_missing_source_folder_is_2(self):
        code, lines = self.run_raw("-source=" + self.source, "-dest=/", "-Host=127.0.0.1:1",
                                   "-UserName=u", "-Password=p", "-skip:directory=")
        self.assertEqual(code, 2, lines)
        self.assertIn("ftpdeploy: the source folder %s does not exist or is no folder"
                      % self.source, lines)

    def test_a_port_with_nothing_listening_is_3(self):
        write(os.path.join(self.source, "index.html"), b"hi\n")
        port = ftpservers.free_port()

        class Nobody(ftpservers.Server):
            user = "deployer"

        nobody = Nobody()
        nobody.port = port
        result = run_tool(nobody, self.source, "site")
        self.assertEqual(result.code, 3, result)
        self.assertEqual(result.lines[-1].split(": ")[:2],
                         ["ftpdeploy", "cannot reach 127.0.0.1:%d" % port])
        self.assertNotIn(PASSWORD, result.output)


class DroppedConnections(TempFolder):
    BIG = 3 * 1024 * 1024

    def deploy_with_drops(self, drops):
        """The server drops both connections after 512 KiB of the first
        drops uploads that get that far: those of big.bin."""
        folder = os.path.join(self.folder, "drops%d" % drops)
        os.makedirs(folder)
        server = self.start(ftpservers.Pyftpdlib(folder, drop=(".ftpdeploy-tmp-", drops,
                                                               512 * 1024)))
        source = os.path.join(folder, "source")
        content = os.urandom(self.BIG)
        write(os.path.join(source, "big.bin"), content)
        write(os.path.join(source, "small.txt"), b"small\n")
        result = run_tool(server, source, "site", "-parallel=1")
        self.assertNotIn(PASSWORD, result.output)
        retries = [line for line in result.lines if line.startswith("retry ")]
        return server, result, retries, content

    def test_a_file_dropped_mid_transfer_is_sent_again_on_a_new_connection(self):
        for drops in (1, 2):
            with self.subTest(drops=drops):
                server, result, retries, content = self.deploy_with_drops(drops)
                self.assertEqual(result.code, 0, result)
                self.assertEqual(len(retries), drops, result)
                # Growing pauses: the base, then twice the base.
                self.assertTrue(retries[0].startswith("retry 2/3 for big.bin in 0.1 s"), retries)
                if drops == 2:
                    self.assertTrue(retries[1].startswith("retry 3/3 for big.bin in 0.1 s"),
                                    retries)
                with open(server.remote("site", "big.bin"), "rb") as stream:
                    self.assertEqual(stream.read(), content)
                self.assertEqual(sorted(os.listdir(server.remote("site"))),
                                 [".ftpdeploy-state", "big.bin", "small.txt"])

    def test_three_drops_fail_with_3_and_leave_no_half_file_behind(self):
        server, result, retries, _ = self.deploy_with_drops(3)
        self.assertEqual(result.code, 3, result)
        self.assertEqual(len(retries), 2, result)
        self.assertFalse(os.path.exists(server.remote("site", "big.bin")))
        # The half file was only ever under its temporary name, removed on a fresh connection.
        self.assertIn("DROP /", ftpservers.read(server.log))
        self.assertEqual([name for name in os.listdir(server.remote("site")) if name != "small.txt"],
                         [])
        self.assertTrue(result.lines[-1].startswith(
            "ftpdeploy: the connection to %s kept breaking off" % server.host()), result)


class FewConnections(TempFolder):
    def check_fallback(self, server, extra=()):
        expected = {"f%02d.txt" % number: b"x" * number for number in range(30)}
        for name, content in expected.items():
            write(os.path.join(self.source, name), content)
        result = run_tool(server, self.source, "site", "-parallel=4", *extra)
        self.assertEqual(result.code, 0, result)
        self.assertNotIn(PASSWORD, result.output)
        refused = [line for line in result.lines if line.startswith("the server refused connection")]
        self.assertEqual(len(refused), 2, result)
        self.assertIn("30 files to send, 435 B", result.lines)
        self.assertLessEqual(server.logins(), 4)
        self.assertEqual(len([line for line in result.lines if line.startswith("[")]), 30)
        for name, content in expected.items():
            with open(server.remote("site", name), "rb") as stream:
                self.assertEqual(stream.read(), content)

    def test_pyftpdlib_allowing_two_connections(self):
        self.check_fallback(self.start(ftpservers.Pyftpdlib(self.folder, max_connections=2)))

    def test_vsftpd_allowing_two_connections(self):
        certificates = ftpservers.Certificates(self.folder)
        server = self.start(ftpservers.Vsftpd(self.folder, certificates, max_per_ip=2))
        self.check_fallback(server, ["-cacert=" + certificates.ca])

    def test_the_limit_is_named_as_such(self):
        # vsftpd and pyftpdlib answer 421 at the greeting; ProFTPD 530 at the login.
        for name, server in (
                ("421", ftpservers.Pyftpdlib(os.path.join(self.folder, "a"), max_connections=2)),
                ("530", ftpservers.HostileFtpd(os.path.join(self.folder, "b"), max_logins=2))):
            with self.subTest(name):
                self.start(server)
                # Enough files that the third connection is sure to be wanted
                # before the first two have sent them all.
                for number in range(30):
                    write(os.path.join(self.source, "f%02d.txt" % number), b"x")
                result = run_tool(server, self.source, "site", "-parallel=3")
                self.assertEqual(result.code, 0, result)
                refused = [line for line in result.lines
                           if line.startswith("the server refused connection")]
                self.assertEqual(len(refused), 1, result)
                self.assertIn(": too many connections (server: %s " % name, refused[0])

    def test_a_limit_that_still_counts_a_closed_connection_is_waited_for(self):
        # The server closes the only connection after four uploads (the lock's owner
        # file and three files) and counts it for another second: the new
        # connection's login is refused with 530 at first.
        server = self.start(ftpservers.HostileFtpd(self.folder, max_logins=1, login_linger=1.0,
                                                   close_after_uploads=4))
        expected = {"f%d.txt" % number: b"x" * number for number in range(3)}
        for name, content in expected.items():
            write(os.path.join(self.source, name), content)
        result = run_tool(server, self.source, "site", "-parallel=1", retry_pause=700)
        self.assertEqual(result.code, 0, result)
        self.assertTrue(any("the server refused the login on a new connection" in line
                            for line in result.lines if line.startswith("retry ")), result)
        for name, content in expected.items():
            with open(os.path.join(server.root, "site", name), "rb") as stream:
                self.assertEqual(stream.read(), content)


class LiveOutput(TempFolder):
    def test_each_line_reaches_the_pipe_when_it_happens(self):
        # The server takes two seconds over the second file.
        server = self.start(ftpservers.Pyftpdlib(self.folder,
                                                 stall=(".ftpdeploy-tmp-", 2, 64 * 1024)))
        write(os.path.join(self.source, "a.txt"), b"first\n")
        write(os.path.join(self.source, "b.bin"), os.urandom(1024 * 1024))
        process = ftpservers.start_tool(server, self.source, "site", "-parallel=1", skip="")
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        seen = None
        for raw in process.stdout:
            if raw.startswith(b"[1/2] a.txt"):
                seen = time.monotonic()
                self.assertIsNone(process.poll(), "the line came only at the end")
                break
        self.assertIsNotNone(seen, "no progress line for a.txt")
        rest = process.stdout.read()
        self.assertEqual(process.wait(30), 0, rest)
        self.assertGreater(time.monotonic() - seen, 1.0, "b.bin was not slow: nothing proven")
        self.assertIn(b"[2/2] b.bin 1.0 MiB", rest)


if __name__ == "__main__":
    unittest.main()
