"""How ftpdeploy reads the source: every run looks at every file, so a site
of many files pays each system call it makes for one."""
import os
import subprocess

import ftpservers
from ftpservers import TempFolder, write
from test_sftp import untraced_leak_check


class Scan(TempFolder):
    FOLDERS = 4
    FILES = 50

    def test_each_file_is_looked_at_once(self):
        for folder in range(self.FOLDERS):
            for index in range(self.FILES):
                write(os.path.join(self.source, "d%d" % folder, "f%03d.txt" % index), b"x")
        trace = os.path.join(self.folder, "stats.txt")
        # Nothing listens there: the run ends once the source is read.
        port = ftpservers.free_port()
        arguments = [ftpservers.tool(), "-source=" + self.source, "-dest=site",
                     "-Host=ftp://127.0.0.1:%d" % port, "-UserName=u", "-Password=secret"]
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%stat,%lstat,%fstat", "-o", trace] + arguments,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              timeout=120, env=ftpservers.tool_environment(extra=untraced_leak_check()))
        output = done.stdout.decode(errors="replace")
        self.assertEqual(done.returncode, 3, output)
        self.assertIn("cannot reach 127.0.0.1:%d" % port, output)
        with open(trace) as stream:
            calls = [line for line in stream if self.source + "/d" in line]
        files = self.FOLDERS * self.FILES
        # One stat(2) a file, the folders' own and a few more; it was three a file.
        self.assertGreaterEqual(len(calls), files, "strace saw fewer calls than files")
        self.assertLessEqual(len(calls), files + 2 * self.FOLDERS + 4, "".join(calls[:6]))
