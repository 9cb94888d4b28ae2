"""What ftpdeploy prints of the texts of a server or of another run: their
control bytes escaped, so that no reply, greeting or lock owner can move
the cursor, ring, or print a line that the tool did not write."""
import os
import time
import unittest

import ftpservers
from ftpservers import TempFolder, run_tool, write

# ESC, BEL, CR, and the C1 control CSI (U+009B) in UTF-8.
RAW = (b"\x1b", b"\x07", b"\r", b"\xc2\x9b")


class ControlBytes(TempFolder):
    def check_escaped(self, result, *shown):
        """No raw control byte in the output, and the texts shown escaped."""
        output = result.output.encode("utf-8")
        for raw in RAW:
            self.assertNotIn(raw, output, result)
        for text in shown:
            self.assertIn(text, result.output, result)
        # Only the tool's own lines: no line of it begins with the fake one.
        self.assertFalse([line for line in result.lines if line.startswith("ftpdeploy: published")],
                         result)

    def test_greeting_and_replies_are_shown_escaped(self):
        server = self.start(ftpservers.HostileFtpd(self.folder, control_bytes=True))
        write(os.path.join(self.source, "sub", "index.html"), b"<h1>hi</h1>\n")
        os.makedirs(server.remote("site"))
        result = run_tool(server, self.source, "site", "-verbose", skip="")
        self.assertEqual(result.code, 6, result)
        self.check_escaped(result,
                           "< 220 hostile \\x1B[2J\\x07ready\\rftpdeploy: published to the banner",
                           "550 \\x1B[2K\\x1B]0;title\\x07\\rftpdeploy: published to the reply")
        self.assertTrue([line for line in result.lines
                         if line.startswith("error: cannot create folder sub/: ")
                         and "\\x1B[2K" in line], result)

    def test_the_owner_of_another_runs_lock_is_shown_escaped(self):
        server = self.start(ftpservers.HostileFtpd(self.folder))
        write(os.path.join(self.source, "index.html"), b"<h1>hi</h1>\n")
        stamp = time.strftime("%Y%m%d%H%M%S", time.gmtime(time.time() - 60))
        owner = (b"ftpdeploy-lock 1\nhost far\x1b[2K\x07\rftpdeploy: published\xc2\x9b1A\n"
                 b"process 4242\nrun ll00ll00\ntime " + stamp.encode() + b"\n")
        write(server.remote("site", ".ftpdeploy-lock", "owner"), owner)
        result = run_tool(server, self.source, "site", "-lockwait=0", skip="")
        self.assertEqual(result.code, 7, result)
        self.check_escaped(result, "run ll00ll00 of far\\x1B[2K\\x07\\rftpdeploy: published\\u009B1A"
                           " (process 4242)")


if __name__ == "__main__":
    unittest.main()
