"""What one run leaves for the next, and what it takes from it: source names
in the tool's own forms, old copies a dead run moved aside, a lock judged by
the server's clock and kept while the run lasts, a broken upload resumed."""
import hashlib
import os
import re
import unittest

from ftpservers import run_tool, write, read_bytes as read
from test_replace import TempFolder, names_below

RESERVED = [".ftpdeploy-tmp-abcdefgh-1", "css/.ftpdeploy-old-abcdefgh-2", "deep/er/.ftpdeploy-state",
            "deep/.ftpdeploy-lock"]


class ReservedNames(TempFolder):
    def test_a_source_name_in_the_tools_forms_is_refused_and_the_rest_published(self):
        server = self.pyftpdlib()
        for path in RESERVED:
            write(os.path.join(self.source, path), b"a file of the source: " + path.encode())
        write(os.path.join(self.source, "index.html"), b"home\n")
        write(os.path.join(self.source, "css", "site.css"), b"body{}\n")
        site = server.remote("site")
        before = None
        for run in range(3):
            with self.subTest(run=run):
                result = run_tool(server, self.source, "site", skip="")
                self.assertEqual(result.code, 6, result)
                for path in RESERVED:
                    self.assertEqual(len([line for line in result.lines
                                          if line.startswith("error: " + path + " is ")]), 1,
                                     result)
                self.assertFalse([line for line in result.lines if "remove" in line], result)
                self.assertEqual(read(os.path.join(site, "index.html")), b"home\n")
                self.assertEqual(read(os.path.join(site, "css", "site.css")), b"body{}\n")
                for path in RESERVED:
                    self.assertFalse(os.path.exists(os.path.join(site, path)), path)
                now = sorted(names_below(site))
                if before is not None:
                    self.assertEqual(now, before)
                before = now


def aside(folder, final, number, run="dd00dd00"):
    """The name a run gives the old copy of final while the new one takes its place."""
    mark = hashlib.sha256(final.encode()).hexdigest()[:12]
    return os.path.join(folder, ".ftpdeploy-old-%s-%d-%s" % (run, number, mark))


class DeadRunsCopies(TempFolder):
    def test_a_copy_beside_its_file_is_removed_one_without_it_renamed_back(self):
        server = self.pyftpdlib()
        write(os.path.join(self.source, "index.html"), b"home\n")
        write(os.path.join(self.source, "css", "site.css"), b"body{}\n")
        self.assertEqual(run_tool(server, self.source, "site", skip="").code, 0)
        site = server.remote("site")
        # A run died between its steps: site.css's new file is in, index.html's is not.
        beside = aside("css", "site.css", 1)
        write(os.path.join(site, beside), b"body{old}\n")
        back = aside("", "index.html", 2)
        os.rename(os.path.join(site, "index.html"), os.path.join(site, back))
        unknown = aside("", "gone-long-ago.html", 3)
        write(os.path.join(site, unknown), b"whose?\n")
        preview = run_tool(server, self.source, "site", "-whatif", skip="")
        self.assertEqual(preview.code, 0, preview)
        self.assertIn("would remove the old copy %s of css/site.css that an earlier run moved "
                      "aside" % beside, preview.lines)
        self.assertIn("would rename the old copy %s back to index.html, which an earlier run left "
                      "without a file" % back, preview.lines)
        self.assertTrue(os.path.exists(os.path.join(site, back)))
        result = run_tool(server, self.source, "site", skip="")
        self.assertEqual(result.code, 0, result)
        self.assertIn("removed the old copy %s of css/site.css that an earlier run moved aside"
                      % beside, result.lines)
        self.assertIn("renamed the old copy %s back to index.html, which an earlier run left "
                      "without a file" % back, result.lines)
        self.assertIn("note: %s holds an old file that an earlier run moved aside: left in place"
                      % unknown, result.lines)
        self.assertEqual(read(os.path.join(site, "index.html")), b"home\n")
        self.assertEqual(read(os.path.join(site, "css", "site.css")), b"body{}\n")
        self.assertEqual(sorted(name for name in names_below(site) if "old-" in name), [unknown])
        # Renamed back as it was, the file is unchanged: not sent again.
        self.assertFalse([line for line in result.lines if line.startswith("[")], result)


if __name__ == "__main__":
    unittest.main()
