"""The Windows build's whole chain under Wine: `wine rtq-deploy.exe` loads the
DLL, which starts ftpdeploy.exe (built with libcurl and Schannel) from beside
rtq-deploy.exe, which publishes to a real pyftpdlib server on loopback.

Runs in the Wine prefix of scripts/wine-env.sh, with these set:
  RTQ_WINE    the wine program
  RTQ_DEPLOY  build-win32's rtq-deploy.exe, with ftpdeploy.exe beside it
"""
import os
import re
import shutil
import subprocess
import unittest

import ftpservers
from ftpservers import PASSWORD
from test_chain import prepare_example

# Added to the example's published folder: a deeper tree, an empty folder,
# blanks and non-ASCII in names, and a file larger than the runner's chunks.
EXTRA_FILES = {
    os.path.join("img", "icons", "logo.bin"): bytes(range(256)) * 300,
    "about us.html": b"<p>about</p>\r\n",
    "caf\u00e9 cr\u00e8me.txt": "na\u00efve\n".encode(),
}
EMPTY_FOLDER = os.path.join("img", "empty")


def variable(name):
    value = os.environ.get(name, "")
    if not value:
        raise RuntimeError("%s must be set (see the head of %s)" % (name, __file__))
    return value


def windows_path(path):
    """A path of this machine as the prefix's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_rtq_deploy(base):
    if not os.path.isfile(os.path.join(variable("WINEPREFIX"), "system.reg")):
        raise RuntimeError("WINEPREFIX is no Wine prefix: source scripts/wine-env.sh")
    done = subprocess.run([variable("RTQ_WINE"), variable("RTQ_DEPLOY"), base, "Shop.Project"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=120)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def published_files(folder):
    """Every file below folder, by its path relative to it."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as stream:
                found[os.path.relpath(path, folder)] = stream.read()
    return found


class ExampleProjectUnderWine(unittest.TestCase):
    def setUp(self):
        tool = os.path.join(os.path.dirname(variable("RTQ_DEPLOY")), "ftpdeploy.exe")
        if not os.path.isfile(tool):
            raise RuntimeError("no ftpdeploy.exe beside rtq-deploy.exe: %s" % tool)
        self.folder = ftpservers.make_temp("wine-chain")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.server = ftpservers.Pyftpdlib(os.path.join(self.folder, "server"))
        self.addCleanup(self.server.stop)
        self.project = os.path.join(self.folder, "project")
        prepare_example(self.project, self.server)
        self.source = os.path.join(self.project, ".deploy", "default", "web.platform")
        for name, data in EXTRA_FILES.items():
            os.makedirs(os.path.dirname(os.path.join(self.source, name)), exist_ok=True)
            with open(os.path.join(self.source, name), "wb") as stream:
                stream.write(data)
        os.makedirs(os.path.join(self.source, EMPTY_FOLDER))
        self.base = windows_path(self.project) + "\\"

    def test_publishes_the_tree_and_then_nothing_more(self):
        code, output, error = wine_rtq_deploy(self.base)
        self.assertEqual((code, error), (0, "rtq-deploy: deployment succeeded\n"), output)
        self.assertTrue(output.startswith("Load platform file %sweb.platform\r\n" % self.base),
                        output)
        self.assertTrue(output.endswith("\r\n"), output)
        self.assertNotIn(PASSWORD, output + error)

        expected = published_files(self.source)
        del expected[os.path.join("App_Data", "orders.db")]
        self.assertEqual(len(expected), 5)
        total = len(expected)
        for name in expected:
            shown = re.escape(name.replace(os.sep, "/"))
            self.assertRegex(output, r"(?m)^\[\d/%d\] %s \d" % (total, shown))
        # Exactly the tree, byte for byte, and the tool's record of what it
        # published: no skipped folder, no temporary file.
        published = published_files(self.server.remote("site"))
        manifest = published.pop(".ftpdeploy-state", b"")
        self.assertTrue(manifest.startswith(b"ftpdeploy-state "), manifest[:40])
        self.assertEqual(published, expected)
        self.assertTrue(os.path.isdir(self.server.remote("site", EMPTY_FOLDER)))
        # The files and the state file.
        self.assertEqual(self.server.uploads(), total + 1)

        code, output, error = wine_rtq_deploy(self.base)
        self.assertEqual((code, error), (0, "rtq-deploy: deployment succeeded\n"), output)
        self.assertIn("%d files unchanged on the server, not sent" % total, output)
        self.assertEqual(self.server.uploads(), total + 1, "an unchanged tree sends nothing")
        self.assertNotIn(PASSWORD, output + error)

    def test_a_refused_login_fails_the_deployment(self):
        with open(os.path.join(self.project, "web.platform"), "w", encoding="utf-8") as stream:
            stream.write('<Platform><Host Role="web" name="%s" user="%s" password="not the password"/>'
                         '</Platform>' % (self.server.host(), self.server.user))
        code, output, error = wine_rtq_deploy(self.base)
        self.assertEqual(code, 1, output)
        self.assertRegex(error, r"^rtq-deploy: deployment failed: web\.platform: ftpdeploy\.exe exited with status \d+\n$")
        self.assertIn("refused the login of deployer", output)
        self.assertNotIn("not the password", output + error)
        self.assertFalse(os.path.exists(self.server.remote("site")))


if __name__ == "__main__":
    unittest.main()
