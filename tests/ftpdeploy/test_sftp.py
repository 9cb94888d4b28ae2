"""ftpdeploy publishing over SFTP to OpenSSH's own sshd (internal-sftp), the
host key checked against a known_hosts file of the test's own."""
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

import ftpservers
import sshservers
import test_chain
from ftpservers import PASSWORD, run_tool, write
from test_publish import (AWKWARD_EMPTY_FOLDERS, EMPTY_FOLDERS, PROGRESS, make_awkward_source,
                          make_source, remote_tree)


class SftpCase(sshservers.SshdCase):
    """One sshd for the class; each test publishes to a folder of its own."""

    zone = None

    @classmethod
    def sshd_options(cls):
        return {"zone": cls.zone}

    def setUp(self):
        self.dest = self.id().split(".")[-1]
        self.source = os.path.join(self.folder, "source-" + self.dest)
        os.makedirs(self.source, exist_ok=True)

    def deploy(self, *extra, known_hosts=None, **options):
        result = run_tool(self.server, self.source, options.pop("dest", self.dest),
                          "-knownhosts=" + (known_hosts or self.known_hosts), *extra, **options)
        # A piece as short as "Pw" turns up by chance in a base64 fingerprint.
        for secret in [piece for piece in [PASSWORD] + PASSWORD.split(" ") if len(piece) >= 4]:
            self.assertNotIn(secret, result.output, "the password shows")
        return result

    def files_on_server(self):
        """Each file's inode: an upload, renamed into place, makes a new one."""
        root = self.server.remote(self.dest)
        return {os.path.relpath(os.path.join(folder, name), root):
                os.stat(os.path.join(folder, name)).st_ino
                for folder, _, names in os.walk(root) for name in names}

    def sent(self, result):
        return sorted(match.group(3) for match in map(PROGRESS.match, result.lines) if match)


class Publishing(SftpCase):

    def assert_published(self, expected, empty_folders=EMPTY_FOLDERS + ["sub/App_Data"]):
        files, folders = remote_tree(self.server.remote(self.dest))
        self.assertIn(".ftpdeploy-state", files)
        files.pop(".ftpdeploy-state")
        self.assertEqual(sorted(files), sorted(expected))
        for path, content in expected.items():
            # Not assertEqual: a difference in 50 MiB would be printed whole.
            self.assertTrue(files[path] == content, path)
        for path in empty_folders:
            self.assertIn(os.path.normpath(path), folders)
        self.assertNotIn(".ftpdeploy-lock", folders)

    def test_publishes_a_tree_then_nothing_then_one_changed_file_then_a_removal(self):
        expected = make_source(self.source)
        write(os.path.join(self.source, "deep/er/and/deeper/\u00e9t\u00e9 \"q\".txt"), b"deep\n")
        expected["deep/er/and/deeper/\u00e9t\u00e9 \"q\".txt"] = b"deep\n"
        logins = self.server.logins()
        first = self.deploy()
        self.assertEqual(first.code, 0, first)
        self.assertIn("connected over SSH, host key verified", first.lines)
        self.assert_published(expected)
        self.assertEqual(self.sent(first), sorted(expected))
        self.assertLessEqual(self.server.logins() - logins, 4, "one login per connection")
        for path in expected:
            local = int(os.stat(os.path.join(self.source, path)).st_mtime)
            remote = int(os.stat(self.server.remote(self.dest, path)).st_mtime)
            self.assertEqual(remote, local, path)

        before = self.files_on_server()
        second = self.deploy()
        self.assertEqual(second.code, 0, second)
        self.assertEqual(self.sent(second), [])
        self.assertIn("%d files unchanged on the server, not sent" % len(expected), second.lines)
        self.assertEqual(self.files_on_server(), before, "the unchanged run sent something")

        # Same size: only the time tells. The old file is on the server, so
        # the new one must replace it whole.
        changed = os.path.join(self.source, "css/site.css")
        write(changed, b"body { color: ted }\n")
        stat = os.stat(changed)
        os.utime(changed, (stat.st_atime, stat.st_mtime + 120))
        expected["css/site.css"] = b"body { color: ted }\n"
        third = self.deploy()
        self.assertEqual(third.code, 0, third)
        self.assertEqual(self.sent(third), ["css/site.css"])
        # The file and the state file that records it.
        after = self.files_on_server()
        self.assertEqual(sorted(path for path in after if after[path] != before.get(path)),
                         [".ftpdeploy-state", "css/site.css"])
        self.assert_published(expected)

        os.remove(os.path.join(self.source, "names with  blanks.txt"))
        del expected["names with  blanks.txt"]
        fourth = self.deploy()
        self.assertEqual(fourth.code, 0, fourth)
        self.assertIn("removed names with  blanks.txt", fourth.lines)
        self.assert_published(expected)
        leftovers = [name for name in os.listdir(self.server.remote(self.dest))
                     if name.startswith(".ftpdeploy-") and name != ".ftpdeploy-state"]
        self.assertEqual(leftovers, [])

    def test_awkward_names_arrive_byte_for_byte_then_nothing_is_sent_again(self):
        expected = make_awkward_source(self.source)
        first = self.deploy()
        self.assertEqual(first.code, 0, first)
        self.assertEqual(self.sent(first), sorted(expected), first)
        self.assert_published(expected, AWKWARD_EMPTY_FOLDERS)

        before = self.files_on_server()
        second = self.deploy()
        self.assertEqual(second.code, 0, second)
        self.assertEqual(self.sent(second), [], second)
        self.assertIn("%d files unchanged on the server, not sent" % len(expected), second.lines)
        self.assertEqual(self.files_on_server(), before, "the unchanged run wrote a file again")

    def test_the_home_folders_known_hosts_is_read_without_the_switch(self):
        write(os.path.join(self.source, "a.txt"), b"a\n")
        home = os.path.join(self.folder, "home-of-" + self.dest)
        os.makedirs(os.path.join(home, ".ssh"))
        self.server.known_hosts(os.path.join(home, ".ssh", "known_hosts"))
        for known, code in ((True, 0), (False, 5)):
            if not known:
                os.remove(os.path.join(home, ".ssh", "known_hosts"))
            environment = ftpservers.tool_environment(PASSWORD)
            environment["HOME"] = home
            done = subprocess.run([ftpservers.tool(), "-source=" + self.source,
                                   "-dest=" + self.dest, "-Host=" + self.server.host(),
                                   "-UserName=" + self.server.user],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, timeout=60, env=environment)
            output = done.stdout.decode("utf-8", errors="replace")
            self.assertEqual(done.returncode, code, output)
        self.assertIn(os.path.join(home, ".ssh", "known_hosts"), output)


    def test_an_unwritable_folder_fails_with_6_and_the_rest_is_sent(self):
        write(os.path.join(self.source, "locked/a.txt"), b"a\n")
        write(os.path.join(self.source, "open/b.txt"), b"b\n")
        # The folder is root's: the account cannot write into it.
        locked = self.server.remote(self.dest, "locked")
        os.makedirs(locked)
        shutil.chown(self.server.remote(self.dest), self.server.user, self.server.user)
        result = self.deploy()
        self.assertEqual(result.code, 6, result)
        self.assertEqual(ftpservers.read_bytes(self.server.remote(self.dest, "open/b.txt")), b"b\n")
        self.assertRegex(result.output, r"(?m)^error: .*locked/a\.txt")
        self.assertEqual(os.listdir(locked), [])


class LocalTime(SftpCase):
    """sshd lists times in its zone (OpenSSH's long form has no zone)."""

    zone = "Etc/GMT-3"

    def test_listings_in_the_servers_zone_are_read_as_such(self):
        write(os.path.join(self.source, "a.txt"), b"a\n")
        write(os.path.join(self.source, "sub/b.txt"), b"b\n")
        first = self.deploy()
        self.assertEqual(first.code, 0, first)
        before = self.files_on_server()
        again = self.deploy()
        self.assertEqual(again.code, 0, again)
        self.assertIn("note: the server lists its local time, UTC+03:00: its listings are read"
                      " as such", again.lines)
        self.assertEqual(self.sent(again), [])
        self.assertEqual(self.files_on_server(), before)
        # Same size: only the time tells.
        changed = os.path.join(self.source, "a.txt")
        stat = os.stat(changed)
        os.utime(changed, (stat.st_atime, stat.st_mtime + 120))
        third = self.deploy()
        self.assertEqual(third.code, 0, third)
        self.assertEqual(self.sent(third), ["a.txt"])


class Interrupted(SftpCase):

    def start(self):
        arguments = [ftpservers.tool(), "-source=" + self.source, "-dest=" + self.dest,
                     "-Host=" + self.server.host(), "-UserName=" + self.server.user,
                     "-knownhosts=" + self.known_hosts]
        process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL,
                                   env=ftpservers.tool_environment(PASSWORD))
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return process

    def wait_for(self, process, found):
        """Until found() holds while the run goes on, 30 s at most."""
        deadline = time.monotonic() + 30
        while process.poll() is None and time.monotonic() < deadline:
            if found():
                return True
            time.sleep(0.002)
        return False

    def test_a_second_run_meets_the_lock_of_the_first_and_sends_nothing(self):
        write(os.path.join(self.source, "big.bin"), os.urandom(1024 * 1024) * 160)
        first = self.start()
        owner = self.server.remote(self.dest, ".ftpdeploy-lock", "owner")
        self.assertTrue(self.wait_for(first, lambda: os.path.exists(owner)), "no lock taken")
        second = self.deploy("-lockwait=0")
        self.assertIsNone(first.poll(), "the first run ended before the second looked")
        self.assertEqual(second.code, 7, second)
        self.assertIn("is being published by another run", second.output)
        self.assertEqual(self.sent(second), [])
        output = first.stdout.read().decode("utf-8", errors="replace")
        self.assertEqual(first.wait(), 0, output)
        self.assertEqual(ftpservers.read_bytes(self.server.remote(self.dest, "big.bin")),
                         ftpservers.read_bytes(os.path.join(self.source, "big.bin")))

    def test_a_run_killed_in_the_middle_of_a_file_leaves_the_old_one_and_a_rerun_finishes(self):
        big = os.path.join(self.source, "big.bin")
        write(big, b"old version\n")
        first = self.deploy()
        self.assertEqual(first.code, 0, first)
        # Large enough to be caught under way on loopback.
        new = os.urandom(1024 * 1024) * 160
        write(big, new)
        process = self.start()
        folder = self.server.remote(self.dest)
        # Stopped with the upload under way: it never reaches the end of the file.
        caught = ftpservers.stop_while_uploading(process, folder, least=1024 * 1024 + 1) is not None
        process.kill()
        process.wait()
        self.assertTrue(caught, "the upload was not caught under way")
        self.assertEqual(ftpservers.read_bytes(self.server.remote(self.dest, "big.bin")),
                         b"old version\n")

        again = self.deploy()
        self.assertEqual(again.code, 0, again)
        self.assertEqual(ftpservers.read_bytes(self.server.remote(self.dest, "big.bin")), new)
        leftovers = [name for name in os.listdir(folder)
                     if name.startswith(".ftpdeploy-") and name != ".ftpdeploy-state"]
        self.assertEqual(leftovers, [])


class Chain(SftpCase):
    """rtq-deploy with an sftp:// platform: the executer passes the host on as
    it stands, the tool finds the key in the home folder's known_hosts."""

    def test_rtq_deploy_publishes_the_example_over_sftp(self):
        base = os.path.join(self.folder, "project")
        # Below the account's home: the root's /site is not the account's to write.
        test_chain.prepare_example(base, self.server, self.dest)
        home = os.path.join(self.folder, "home-of-" + self.dest)
        os.makedirs(os.path.join(home, ".ssh"))
        self.server.known_hosts(os.path.join(home, ".ssh", "known_hosts"))
        tools = os.path.dirname(ftpservers.tool())
        environment = dict(ftpservers.tool_environment(), HOME=home,
                           PATH=tools + os.pathsep + os.environ.get("PATH", ""))
        done = subprocess.run([os.environ["RTQ_DEPLOY"], base, "Shop.Project"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, env=environment, timeout=120)
        output = done.stdout.decode("utf-8", errors="replace") + done.stderr.decode()
        self.assertEqual(done.returncode, 0, output)
        self.assertIn("connected over SSH, host key verified", output)
        self.assertNotIn(PASSWORD, output)
        source = os.path.join(base, ".deploy", "default", "web.platform")
        for name in ("index.html", os.path.join("css", "site.css")):
            self.assertEqual(ftpservers.read_bytes(self.server.remote(self.dest, name)),
                             ftpservers.read_bytes(os.path.join(source, name)), name)
        self.assertFalse(os.path.exists(self.server.remote(self.dest, "App_Data")))


class HostKeys(SftpCase):

    def assert_refused_before_the_password(self, run, changed):
        since = self.server.log_size()
        result = run()
        self.assertEqual(result.code, 5, result)
        kind, fingerprint = sshservers.fingerprint(self.server.public_key())
        self.assertEqual(kind, "ED25519")
        line = [line for line in result.lines if line.startswith("ftpdeploy: host key")]
        self.assertEqual(len(line), 1, result)
        self.assertIn("ssh-ed25519 " + fingerprint, line[0])
        self.assertIn("differs" if changed else "is not known", line[0])
        self.assertIn("ssh-keyscan -p %d 127.0.0.1 >> " % self.server.port, line[0])
        if not changed:
            self.assertIn("the host's knownhosts attribute in the platform file", line[0])
        self.assertEqual(self.server.password_tries(since), [], "the password reached sshd")
        self.assertFalse(os.path.exists(self.server.remote(self.dest)))

    def test_an_unknown_key_ends_the_run_with_5_before_the_password(self):
        write(os.path.join(self.source, "a.txt"), b"a\n")
        empty = os.path.join(self.folder, "empty_known_hosts")
        write(empty, b"")
        for known_hosts in (empty, os.path.join(self.folder, "no such file")):
            self.assert_refused_before_the_password(
                lambda: self.deploy(known_hosts=known_hosts), False)

    def test_a_changed_key_ends_the_run_with_5_before_the_password(self):
        write(os.path.join(self.source, "a.txt"), b"a\n")
        other = os.path.join(self.folder, "other_key")
        sshservers.make_host_key(other)
        changed = os.path.join(self.folder, "changed_known_hosts")
        write(changed, sshservers.known_hosts_line("127.0.0.1", self.server.port,
                                                   other + ".pub").encode())
        self.assert_refused_before_the_password(lambda: self.deploy(known_hosts=changed), True)

    def test_a_hashed_entry_is_a_known_key(self):
        write(os.path.join(self.source, "a.txt"), b"a\n")
        hashed = os.path.join(self.folder, "hashed_known_hosts")
        shutil.copy(self.known_hosts, hashed)
        subprocess.run(["ssh-keygen", "-H", "-f", hashed], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(hashed) as stream:
            self.assertTrue(stream.read().startswith("|1|"))
        result = self.deploy(known_hosts=hashed)
        self.assertEqual(result.code, 0, result)


class Failures(SftpCase):

    def test_a_wrong_password_is_4(self):
        write(os.path.join(self.source, "a.txt"), b"a\n")
        result = self.deploy(password="not " + PASSWORD)
        self.assertEqual(result.code, 4, result)
        self.assertRegex(result.output, r"refused the login of %s" % re.escape(self.server.user))

    def test_nothing_listening_is_3(self):
        write(os.path.join(self.source, "a.txt"), b"a\n")
        port = ftpservers.free_port()
        result = self.deploy(host="sftp://127.0.0.1:%d" % port)
        self.assertEqual(result.code, 3, result)
        self.assertIn("cannot reach 127.0.0.1:%d" % port, result.output)


def untraced_leak_check():
    """LeakSanitizer cannot run under ptrace: a build with AddressSanitizer
    checks its leaks in the other runs, not under strace."""
    options = os.environ.get("ASAN_OPTIONS", "")
    return {"ASAN_OPTIONS": (options + ":" if options else "") + "detect_leaks=0"}


class Waits(SftpCase):
    """How a large upload waits for the server: on its socket, not in a loop."""

    MIB = 32
    # poll(2) with a timeout that came back at once, ready only to write.
    AT_ONCE_TO_WRITE = re.compile(r"poll\(\[(\{fd=\d+, events=[A-Z|]+\}(, )?)+\], \d+, [1-9]\d*\) = \d+ "
                                  r"\(\[\{fd=\d+, revents=POLLOUT\}\]\)")

    def test_a_large_upload_waits_for_the_servers_acknowledgements_on_its_socket(self):
        content = os.urandom(self.MIB * 1024 * 1024)
        write(os.path.join(self.source, "large.bin"), content)
        trace = os.path.join(self.folder, "polls.txt")
        arguments = ftpservers.tool_arguments(self.server, self.source, self.dest, "-knownhosts=" + self.known_hosts,
                                              "-parallel=1")
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=poll", "-o", trace] + arguments,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              timeout=300, env=ftpservers.tool_environment(extra=untraced_leak_check()))
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(ftpservers.read_bytes(self.server.remote(self.dest + "/large.bin")), content)
        with open(trace) as stream:
            lines = stream.read().splitlines()
        at_once = [line for line in lines if self.AT_ONCE_TO_WRITE.search(line)]
        # Waiting for room to write, which a loopback socket always has, while
        # libssh2 waits for the server's acknowledgements turns in a loop:
        # dozens of times a MiB. A few such waits (the connection's first
        # turns) are no loop.
        self.assertLess(len(at_once), self.MIB, "\n".join(at_once[:5]))
        self.assertTrue(any("poll(" in line for line in lines), "strace saw no poll(2)")


if __name__ == "__main__":
    unittest.main()
