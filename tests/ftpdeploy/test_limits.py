"""ftpdeploy's limits: a destination with dot segments, links in the source,
servers that trickle a listing, the state file or an upload, and a state
file too large to be one."""
import os
import subprocess
import time
import unittest

import ftpservers
from ftpservers import PASSWORD, TempFolder, run_tool, write, read_bytes as read

# -timeout=1: the first second is grace, then 32 KiB a second on average;
# a listing or the state file ends after 6 s whatever it moves.
QUICK = "-timeout=1"
# Three tries of a request judged after a second or two each (an upload: up
# to 8 s, see below), the pauses and the logins: well below this.
BOUND = 40


def files_below(folder):
    """Every file below folder but the state file, relative, names joined by "/"."""
    found = []
    for parent, _, names in os.walk(folder):
        for name in names:
            if name == ".ftpdeploy-state":
                continue
            found.append(os.path.relpath(os.path.join(parent, name), folder).replace(os.sep, "/"))
    return sorted(found)


class DotSegments(TempFolder):
    def test_a_destination_with_dot_segments_lands_in_one_place(self):
        # vsftpd logs in to the account's home folder, not to "/": a ".." that
        # takes away the URL's first name turns an absolute path relative.
        certificates = ftpservers.Certificates(self.folder)
        server = self.start(ftpservers.Vsftpd(self.folder, certificates))
        write(os.path.join(self.source, "index.html"), b"home\n")
        write(os.path.join(self.source, "css", "site.css"), b"body{}\n")
        first, rest = server.root.lstrip("/").split("/", 1)
        dest = "/%s/../%s/./x/../site" % (first, first + "/" + rest)
        result = run_tool(server, self.source, dest, "-cacert=" + certificates.ca, skip="")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(result.lines[-1],
                         "ftpdeploy: published to %s %s/site" % (server.host(), server.root))
        # Everything is in the one folder, and nothing was made on the way.
        below = [name for name in files_below(server.root)
                 if not name.split("/")[-1].startswith(".ftpdeploy")]
        self.assertEqual(below, ["site/css/site.css", "site/index.html"])
        self.assertEqual(sorted(os.listdir(server.root)), ["site"])

    def test_dot_dot_above_the_start_is_a_usage_error_naming_no_value(self):
        os.makedirs(self.source)
        cases = [
            ("/../Marker7", "-dest climbs with .. above the root folder /"),
            ("/www/../../Marker7", "-dest climbs with .. above the root folder /"),
            ("../Marker7", "-dest climbs with .. above the login folder it starts from"),
            ("site/./../../Marker7", "-dest climbs with .. above the login folder it starts from"),
        ]
        for dest, message in cases:
            with self.subTest(dest=dest):
                done = subprocess.run(
                    [ftpservers.tool(), "-source=" + self.source, "-dest=" + dest,
                     "-Host=127.0.0.1:1", "-UserName=u", "-Password=" + PASSWORD],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                    stdin=subprocess.DEVNULL, timeout=30)
                lines = done.stdout.decode().splitlines()
                self.assertEqual((done.returncode, lines), (2, ["ftpdeploy: " + message]))


class Links(TempFolder):
    def test_links_out_of_the_source_are_errors_inside_followed_dangling_no_content(self):
        server = self.start(ftpservers.Pyftpdlib(self.folder))
        secret = os.path.join(self.folder, "elsewhere", "id_rsa")
        write(secret, b"PRIVATE KEY\n")
        write(os.path.join(self.source, "index.html"), b"home\n")
        write(os.path.join(self.source, "docs", "guide.txt"), b"guide\n")
        os.symlink(secret, os.path.join(self.source, "key.pem"))
        # Out and back in is inside; a relative way out is out.
        os.symlink("../source/index.html", os.path.join(self.source, "again.html"))
        os.symlink("../../elsewhere/id_rsa", os.path.join(self.source, "docs", "key"))
        os.symlink("docs/guide.txt", os.path.join(self.source, "guide.txt"))
        os.symlink("missing.txt", os.path.join(self.source, "gone.txt"))
        result = run_tool(server, self.source, "site", skip="")
        self.assertEqual(result.code, 6, result)
        self.assertEqual(files_below(server.remote("site")),
                         ["again.html", "docs/guide.txt", "guide.txt", "index.html"])
        self.assertEqual(read(server.remote("site", "guide.txt")), b"guide\n")
        self.assertNotIn("PRIVATE", "".join(
            read(server.remote("site", name)).decode() for name in ("again.html", "guide.txt")))
        for name in ("key.pem", "docs/key"):
            self.assertIn("error: the link %s leads outside the source folder and is not followed"
                          % name, result.lines)
        self.assertIn("note: gone.txt is a link to nothing: no content, not sent", result.lines)
        self.assertIn("sent 4 files (22 B, 22 bytes), 0 unchanged, 0 failed, in", result.output)
        self.assertTrue(result.lines[-1].startswith(
            "ftpdeploy: not everything could be written: 0 files and 0 folders, 2 other failed"),
            result)

    def test_a_dangling_link_alone_fails_nothing(self):
        server = self.start(ftpservers.Pyftpdlib(self.folder))
        write(os.path.join(self.source, "index.html"), b"home\n")
        os.symlink("missing.txt", os.path.join(self.source, "gone.txt"))
        result = run_tool(server, self.source, "site", skip="")
        self.assertEqual(result.code, 0, result)
        self.assertIn("note: gone.txt is a link to nothing: no content, not sent", result.lines)
        self.assertFalse([line for line in result.lines if line.startswith("error:")], result)
        self.assertEqual(files_below(server.remote("site")), ["index.html"])


class TricklingServer(TempFolder):
    def trickling_run(self, arguments, prepare, source_files, what, reason="too slow: "):
        server = self.start(ftpservers.Pyftpdlib(self.folder, arguments=arguments))
        prepare(server)
        for name, content in source_files.items():
            write(os.path.join(self.source, name), content)
        started = time.monotonic()
        result = run_tool(server, self.source, "site", QUICK, "-parallel=1", skip="",
                          timeout=BOUND + 30)
        elapsed = time.monotonic() - started
        self.assertEqual(result.code, 3, result)
        self.assertLess(elapsed, BOUND, result)
        # Only the retries of what trickles: on a loaded machine the quick
        # limits may also cost the lock's small file a retry.
        retries = [line for line in result.lines
                   if line.startswith("retry ") and " for %s in " % what in line]
        self.assertEqual(len(retries), 2, result)
        for line in retries:
            self.assertIn(reason, line)
        self.assertTrue(result.lines[-1].startswith(
            "ftpdeploy: the connection to %s kept breaking off (" % server.host()), result)
        self.assertIn(reason, result.lines[-1])
        self.assertIn("TRICKLE", ftpservers.read(server.log))
        return server, result


class Trickles(TricklingServer):
    def test_a_trickling_listing_is_a_broken_connection(self):
        def prepare(server):
            write(server.remote("site", "old.txt"), b"old\n" * 100)

        self.trickling_run(["--trickle-listings"], prepare, {"index.html": b"new\n"},
                           "listing of /site")

    def test_a_trickling_state_file_is_a_broken_connection(self):
        def prepare(server):
            write(server.remote("site", ".ftpdeploy-state"), os.urandom(200 * 1024))

        self.trickling_run(["--no-mfmt", "--trickle-name", ".ftpdeploy-state"], prepare,
                           {"index.html": b"new\n"}, "the state file")



class TricklingUpload(TricklingServer):
    def test_a_trickling_upload_is_broken_and_leaves_the_final_name_alone(self):
        def prepare(server):
            write(server.remote("site", "big.bin"), b"old version\n")

        # Past the first KiB, so that a small file (the lock) goes at once. The
        # socket buffers take the first few hundred KiB of the file and then
        # free room in bursts far apart: libcurl's check of a stall (nothing
        # moved for twice -timeout, over its own average of the last seconds)
        # ends each try before the average since the start does.
        server, _ = self.trickling_run(["--trickle-uploads", "--trickle-after", "1024"], prepare,
                                       {"big.bin": os.urandom(4 * 1024 * 1024)}, "big.bin",
                                       reason="too slow")
        self.assertEqual(read(server.remote("site", "big.bin")), b"old version\n")


class ListingDeadline(TricklingServer):
    def test_a_listing_fast_enough_but_endless_ends_at_its_deadline(self):
        def prepare(server):
            # About 700 KiB of MLSD lines at 64,000 bytes a second: well above
            # the minimum rate (32 KiB a second), but longer than the 6 s deadline.
            for number in range(8000):
                write(server.remote("site", "page%05d.html" % number), b"")

        self.trickling_run(["--trickle-listings", "--trickle-rate", "64000"], prepare,
                           {"index.html": b"new\n"}, "listing of /site",
                           reason="no end after 6 s (the limit is 6 times -timeout)")


class LargeStateFile(TempFolder):
    def test_a_state_file_over_the_limit_means_sending_everything(self):
        server = self.start(ftpservers.Pyftpdlib(self.folder, arguments=["--no-mfmt"]))
        state = server.remote("site", ".ftpdeploy-state")
        write(server.remote("site", "index.html"), b"old\n")
        with open(state, "wb") as stream:
            stream.truncate(64 * 1024 * 1024 + 1)
        write(os.path.join(self.source, "index.html"), b"new\n")
        write(os.path.join(self.source, "about.html"), b"about\n")
        result = run_tool(server, self.source, "site", skip="")
        self.assertEqual(result.code, 0, result)
        notes = [line for line in result.lines if "state file on the server" in line]
        self.assertEqual(notes, ["note: the state file on the server is unreadable (larger than"
                                 " 64.0 MiB, not read): every file counts as new"], result)
        self.assertFalse([line for line in result.lines if line.startswith("retry ")], result)
        self.assertIn("2 files to send, 10 B", result.lines)
        self.assertEqual(read(server.remote("site", "index.html")), b"new\n")
        # The new state file replaced the oversized one.
        self.assertLess(os.path.getsize(state), 1024)


if __name__ == "__main__":
    unittest.main()
