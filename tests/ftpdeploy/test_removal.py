"""ftpdeploy removes what left the source, and only what it may: files and
folders its state file lists, as it left them, outside the skip folder,
after a run in which every send succeeded, on a state file of this very
destination; on pyftpdlib with and without MLSD and MFMT (and, through
RemovalCheck, on every server test_publish and test_servers start)."""
import os
import shutil
import unittest

import ftpservers
from ftpservers import TempFolder, run_tool, write, read_bytes as read

# pyftpdlib as each kind of server: the listing and the times it offers.
VARIANTS = [[], ["--no-mfmt"], ["--no-mlsd"], ["--no-mlsd", "--no-mfmt"]]
STATE = ".ftpdeploy-state"


def tree(folder):
    """Every file and folder below folder but the state file, relative."""
    found = []
    for parent, folders, names in os.walk(folder):
        for name in folders:
            found.append(os.path.relpath(os.path.join(parent, name), folder) + "/")
        for name in names:
            if name != STATE:
                found.append(os.path.relpath(os.path.join(parent, name), folder))
    return sorted(found)


class RemovalCheck:
    """The removal cases for a test with self.server, self.source, self.dest
    and deploy(*extra), which runs the tool on them."""

    def publish_first(self):
        write(os.path.join(self.source, "index.html"), b"home\n")
        write(os.path.join(self.source, "old.html"), b"old page\n")
        write(os.path.join(self.source, "gone", "page.html"), b"a page\n")
        write(os.path.join(self.source, "gone", "deep", "site.css"), b"body{}\n")
        write(os.path.join(self.source, "kept", "changed.txt"), b"as sent\n")
        write(os.path.join(self.source, "App_Data", "local.db"), b"local\n")
        result = self.deploy()
        self.assertEqual(result.code, 0, result)
        self.assertFalse([line for line in result.lines if "remove" in line], result)
        return result

    def remove_from_source(self, *names):
        for name in names:
            path = os.path.join(self.source, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.remove(path)

    def check_removal(self):
        self.publish_first()
        site = self.server.remote(self.dest)
        # Put on the server by others: never the tool's to remove.
        write(os.path.join(site, "uploads", "photo.jpg"), b"a user's photo\n")
        write(os.path.join(site, "App_Data", "server.db"), b"the server's data\n")
        write(os.path.join(site, "kept", "changed.txt"), b"changed by hand\n")
        self.remove_from_source("old.html", "gone", "kept/changed.txt")

        preview = self.deploy("-whatif")
        self.assertEqual(preview.code, 0, preview)
        would = sorted(line for line in preview.lines if line.startswith("would remove"))
        self.assertEqual(would, ["would remove folder gone/", "would remove folder gone/deep/",
                                 "would remove gone/deep/site.css", "would remove gone/page.html",
                                 "would remove old.html"], preview)
        self.assertIn(", 5 would be removed;", preview.output)
        self.assertTrue(os.path.exists(os.path.join(site, "old.html")))

        kept = self.deploy("-keep")
        self.assertEqual(kept.code, 0, kept)
        self.assertFalse([line for line in kept.lines if "remove" in line], kept)
        self.assertTrue(os.path.exists(os.path.join(site, "gone", "deep", "site.css")))

        result = self.deploy()
        self.assertEqual(result.code, 0, result)
        removed = [line for line in result.lines if line.startswith(("removed", "left"))]
        self.assertEqual(removed, ["removed gone/deep/site.css", "removed gone/page.html",
                                   "left kept/changed.txt: changed on the server since it was"
                                   " published",
                                   "removed old.html", "removed folder gone/deep/",
                                   "removed folder gone/"], result)
        self.assertRegex(result.output, r"\n(sent|0 files).*, 5 removed, in ")
        self.assertEqual(tree(site), ["App_Data/", "App_Data/server.db", "index.html", "kept/",
                                      "kept/changed.txt", "uploads/", "uploads/photo.jpg"])
        self.assertEqual(read(os.path.join(site, "kept", "changed.txt")), b"changed by hand\n")
        state = read(os.path.join(site, STATE))
        for name in (b"old.html", b"gone", b"changed.txt"):
            self.assertNotIn(name, state)

        again = self.deploy()
        self.assertEqual(again.code, 0, again)
        self.assertFalse([line for line in again.lines if line.startswith(("removed", "left"))],
                         again)


class Removal(RemovalCheck, TempFolder):
    dest = "site"

    def use(self, server):
        self.server = self.start(server)
        return self.server

    def use_fresh(self, variant):
        """pyftpdlib with the switches of variant, in a folder and with a
        source of its own, for one of several cases in a test."""
        folder = ftpservers.make_temp("removal")
        self.addCleanup(shutil.rmtree, folder, True)
        self.source = os.path.join(folder, "source")
        return self.use(ftpservers.Pyftpdlib(folder, arguments=variant))

    def deploy(self, *extra):
        return run_tool(self.server, self.source, self.dest, *extra)

    def test_stale_files_and_folders_go_and_nothing_else(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                self.use_fresh(variant)
                self.check_removal()

    def test_nothing_is_removed_when_a_send_failed(self):
        server = self.use(ftpservers.Pyftpdlib(self.folder, arguments=[
            "--upload-reply", "552 Disk full.", "--upload-reply-after", "50000"]))
        self.publish_first()
        self.remove_from_source("old.html")
        write(os.path.join(self.source, "big.bin"), os.urandom(100000))
        result = run_tool(server, self.source, "site")
        self.assertEqual(result.code, 6, result)
        self.assertFalse([line for line in result.lines if "remove" in line], result)
        self.assertTrue(os.path.exists(server.remote("site", "old.html")))

    def test_a_state_file_of_another_destination_removes_nothing(self):
        server = self.use(ftpservers.Pyftpdlib(self.folder))
        self.publish_first()
        shutil.copytree(server.remote("site"), server.remote("copy"))
        self.remove_from_source("old.html")
        result = run_tool(server, self.source, "copy")
        self.assertEqual(result.code, 0, result)
        self.assertIn("note: the state file on the server belongs to %s /site, not to %s /copy:"
                      " a file counts as unchanged only where the server lists it exactly as recorded,"
                      " nothing is removed" % (server.host(), server.host()), result.lines)
        self.assertFalse([line for line in result.lines if "remove" in line[:8]], result)
        self.assertTrue(os.path.exists(server.remote("copy", "old.html")))
        # Rewritten for this destination: the next run removes nothing it did not send.
        self.assertIn(b"\ndestination %s /copy\n" % server.host().encode(),
                      read(server.remote("copy", STATE)))

    def test_a_refused_removal_keeps_its_entry_and_gives_6(self):
        server = self.use(ftpservers.Pyftpdlib(self.folder,
                                                 arguments=["--refuse-delete", "old.html"]))
        self.publish_first()
        self.remove_from_source("old.html", "gone")
        result = run_tool(server, self.source, "site")
        self.assertEqual(result.code, 6, result)
        self.assertTrue(any(line.startswith("error: cannot remove old.html: ")
                            for line in result.lines), result)
        self.assertIn("removed gone/page.html", result.lines)
        self.assertIn("removed folder gone/", result.lines)
        self.assertTrue(os.path.exists(server.remote("site", "old.html")))
        self.assertIn(b" old.html\n", read(server.remote("site", STATE)))

    def test_a_file_that_only_equals_the_source_is_not_claimed(self):
        # A server that keeps the source's times: the file is known unchanged, not sent.
        server = self.use(ftpservers.Pyftpdlib(self.folder, arguments=["--no-mlsd"]))
        write(os.path.join(self.source, "theirs.html"), b"put there by another tool\n")
        os.makedirs(server.remote("site"))
        shutil.copy2(os.path.join(self.source, "theirs.html"), server.remote("site", "theirs.html"))
        self.publish_first()
        self.assertNotIn(b"theirs.html", read(server.remote("site", STATE)))
        self.remove_from_source("theirs.html")
        result = run_tool(server, self.source, "site")
        self.assertEqual(result.code, 0, result)
        self.assertFalse([line for line in result.lines if "theirs" in line], result)
        self.assertTrue(os.path.exists(server.remote("site", "theirs.html")))

    def test_a_file_that_became_a_link_to_nothing_stays(self):
        server = self.use(ftpservers.Pyftpdlib(self.folder))
        self.publish_first()
        self.remove_from_source("old.html")
        os.symlink(os.path.join(self.folder, "nowhere"), os.path.join(self.source, "old.html"))
        result = run_tool(server, self.source, "site")
        self.assertEqual(result.code, 0, result)
        self.assertIn("note: old.html is a link to nothing: no content, not sent", result.lines)
        self.assertFalse([line for line in result.lines if "remove" in line], result)
        self.assertEqual(read(server.remote("site", "old.html")), b"old page\n")

    def test_an_unreadable_state_file_removes_nothing(self):
        # Where the server keeps the source's times, the listings still know the
        # unchanged files; where the state file holds the server's times, all go again.
        for variant, consequence in ((["--no-mlsd"], "nothing is removed in this run"),
                                     ([], "every file counts as new")):
            with self.subTest(variant=variant):
                server = self.use_fresh(variant)
                self.publish_first()
                write(server.remote("site", STATE), b"garbage\n")
                self.remove_from_source("old.html")
                result = run_tool(server, self.source, "site")
                self.assertEqual(result.code, 0, result)
                self.assertIn("note: the state file on the server is unreadable: " + consequence,
                              result.lines)
                self.assertTrue(os.path.exists(server.remote("site", "old.html")))


if __name__ == "__main__":
    unittest.main()
