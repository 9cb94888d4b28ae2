"""Listings from a server that writes the end of its data behind Nagle:
Pure-FTPd over TLS sends a listing's last record and its TLS close as two
small writes, so the close waits until the client acknowledges the data.
A client that delays that acknowledgement pays about 40 ms a listing."""
import os
import time
import unittest

import ftpservers
from ftpservers import TempFolder, run_tool, write

MISSING = ftpservers.unpacked_servers_missing()
FOLDERS = 40


@unittest.skipIf(MISSING, MISSING)
class ListingsOnPureFtpd(TempFolder):
    def make_site(self, source, folders):
        for index in range(folders):
            write(os.path.join(source, "f%02d" % index, "page.html"), b"<p>%d</p>" % index)

    def best_rerun(self, server, source, dest, extra):
        result = run_tool(server, source, dest, *extra, "-parallel=1", skip="")
        self.assertEqual(result.code, 0, result)
        times = []
        for _ in range(3):
            started = time.monotonic()
            result = run_tool(server, source, dest, *extra, "-parallel=1", skip="")
            times.append(time.monotonic() - started)
            self.assertEqual(result.code, 0, result)
            self.assertIn("sent 0 files", result.output)
        return min(times)

    def test_a_listing_costs_no_delayed_acknowledgement(self):
        certificates = ftpservers.Certificates(self.folder)
        server = self.start(ftpservers.PureFtpd(self.folder, certificates))
        extra = ("-cacert=" + certificates.ca,)
        few, many = os.path.join(self.folder, "few"), os.path.join(self.folder, "many")
        self.make_site(few, 1)
        self.make_site(many, FOLDERS)
        # An unchanged re-run lists every folder once, one after another on
        # one connection: what the many folders add is their listings alone.
        one = self.best_rerun(server, few, "few", extra)
        all_ = self.best_rerun(server, many, "many", extra)
        per_listing = (all_ - one) / (FOLDERS - 1)
        # A delayed acknowledgement would make it 40 ms or more; a listing
        # over TLS on loopback takes a few.
        self.assertLess(per_listing, 0.025, "%.1f ms a listing (1 folder %.2f s, %d folders %.2f s)"
                        % (per_listing * 1000, one, FOLDERS, all_))


if __name__ == "__main__":
    unittest.main()
