"""The same server reached under another name: the state file names the
destination it was written for, but its records of what the server listed
after each upload still say which files are unchanged, since the listings
must match them exactly. Only removal needs the state file to name this very
destination."""

import os
import shutil

import ftpservers
from ftpservers import TempFolder, read, run_tool, write

STATE = ".ftpdeploy-state"
# Times the server's own (MLSD), or kept in the state file (vsftpd's kind),
# or set by the tool (MFMT without MLSD).
VARIANTS = [[], ["--no-mlsd", "--no-mfmt"], ["--no-mlsd"]]


class OtherName(TempFolder):
    def publish(self, server, host, dest="site"):
        return run_tool(server, self.source, dest, host="%s:%d" % (host, server.port))

    def fill_source(self):
        write(os.path.join(self.source, "index.html"), b"home\n")
        write(os.path.join(self.source, "old.html"), b"old page\n")
        write(os.path.join(self.source, "css", "site.css"), b"body{}\n")

    def test_a_rerun_under_another_name_sends_and_removes_nothing(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                folder = os.path.join(self.folder, "v%d" % len(os.listdir(self.folder)))
                server = self.start(ftpservers.Pyftpdlib(folder, arguments=variant))
                self.source = os.path.join(folder, "source")
                self.fill_source()
                first = self.publish(server, "127.0.0.1")
                self.assertEqual(first.code, 0, first)
                os.remove(os.path.join(self.source, "old.html"))
                stored = server.uploads()
                again = self.publish(server, "localhost")
                self.assertEqual(again.code, 0, again)
                self.assertIn("sent 0 files (0 B, 0 bytes), 2 unchanged, 0 failed, in ", again.output)
                self.assertIn("note: the state file on the server belongs to 127.0.0.1:%d /site, not to"
                              " localhost:%d /site: a file counts as unchanged only where the server lists"
                              " it exactly as recorded, nothing is removed" % (server.port, server.port),
                              again.lines)
                self.assertFalse([line for line in again.lines if line.startswith("removed")], again)
                self.assertTrue(os.path.exists(server.remote("site", "old.html")))
                # The state file alone, rewritten for this name.
                self.assertEqual(server.uploads() - stored, 1, again)
                self.assertIn("\ndestination localhost:%d /site\n" % server.port,
                              read(server.remote("site", STATE)))
                # Under this name from now on: nothing to send, and removal works.
                third = self.publish(server, "localhost")
                self.assertEqual(third.code, 0, third)
                self.assertIn("sent 0 files (0 B, 0 bytes), 2 unchanged, 0 failed, in ", third.output)

    def test_a_copy_with_other_times_is_sent(self):
        server = self.start(ftpservers.Pyftpdlib(self.folder))
        self.fill_source()
        first = self.publish(server, "127.0.0.1")
        self.assertEqual(first.code, 0, first)
        # A copy that does not keep the times (cp without -p).
        shutil.copytree(server.remote("site"), server.remote("copy"), copy_function=shutil.copyfile)
        for parent, _, names in os.walk(server.remote("copy")):
            for name in names:
                os.utime(os.path.join(parent, name), (1500000000, 1500000000))
        again = self.publish(server, "localhost", "copy")
        self.assertEqual(again.code, 0, again)
        self.assertIn("sent 3 files", again.output)


if __name__ == "__main__":
    import unittest
    unittest.main()
