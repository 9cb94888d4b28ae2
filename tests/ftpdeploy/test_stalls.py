"""Runs of one connection that must take about the same time each: the
libcurl of Debian can leave a transfer waiting a whole second for its timer
(an EPSV reply read in the same call, a TLS data handshake while a reply
waits on the control connection), which shows as runs a second slower than
the others."""

import os
import statistics
import time
import unittest

import ftpservers
from ftpservers import TempFolder, run_tool, write

RUNS = 10
FILES = 100
# A stall costs a full second; the margin leaves room for a busy machine, and
# grows with a slow build (the sanitizers).
MARGIN = 0.7
SHARE = 0.4


class OneConnection(TempFolder):
    def timed_runs(self, server, *extra):
        for index in range(FILES):
            write(os.path.join(self.source, "d%d" % (index % 5), "f%03d.html" % index),
                  os.urandom(512))
        seconds = []
        for run in range(RUNS):
            started = time.monotonic()
            result = run_tool(server, self.source, "site%d" % run, "-parallel=1", *extra, skip="")
            seconds.append(time.monotonic() - started)
            self.assertEqual(result.code, 0, result)
            self.assertIn("[%d/%d] " % (FILES, FILES), "\n".join(result.lines))
        median = statistics.median(seconds)
        bound = median + max(MARGIN, SHARE * median)
        slow = [round(value, 2) for value in seconds if value > bound]
        self.assertEqual(slow, [], "median %.2f s, all: %s" % (median, [round(v, 2) for v in seconds]))

    def test_vsftpd_over_tls(self):
        certificates = ftpservers.Certificates(self.folder)
        server = self.start(ftpservers.Vsftpd(self.folder, certificates, force_tls=True))
        self.timed_runs(server, "-cacert=" + certificates.ca)

    @unittest.skipIf(ftpservers.unpacked_servers_missing(), ftpservers.unpacked_servers_missing())
    def test_pure_ftpd_over_tls(self):
        certificates = ftpservers.Certificates(self.folder)
        server = self.start(ftpservers.PureFtpd(self.folder, certificates))
        self.timed_runs(server, "-cacert=" + certificates.ca)

    def test_pyftpdlib(self):
        server = self.start(ftpservers.Pyftpdlib(self.folder))
        self.timed_runs(server)


if __name__ == "__main__":
    unittest.main()
