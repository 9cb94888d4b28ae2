"""The whole chain: rtq-deploy loads the library, which starts ftpdeploy for
the FTP platform of the example project, which publishes to a real server."""
import os
import re
import shutil
import subprocess
import unittest

import ftpservers
from ftpservers import PASSWORD

REPOSITORY = os.path.dirname(os.path.dirname(ftpservers.HERE))
EXAMPLE = os.path.join(REPOSITORY, "examples", "shop")


def replace_in(path, old, new):
    with open(path, encoding="utf-8") as stream:
        text = stream.read()
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(text.replace(old, new))


def prepare_example(base, server, destination=None):
    """A copy of the example project whose platform file names the server,
    and whose deploy file publishes to destination in place of /site."""
    shutil.copytree(EXAMPLE, base)
    platform = os.path.join(base, "web.platform")
    for old, new in (("@HOST@", server.host()), ("@USER@", server.user),
                     ("@PASSWORD@", PASSWORD)):
        replace_in(platform, old, new)
    if destination is not None:
        replace_in(os.path.join(base, "shop.deploy"), 'path="/site"', 'path="%s"' % destination)


def rtq_deploy(base):
    program = os.environ["RTQ_DEPLOY"]
    tools = os.path.dirname(os.environ["FTPDEPLOY"])
    environment = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""))
    done = subprocess.run([program, base, "Shop.Project"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=environment,
                          timeout=120)
    return done.returncode, done.stdout.decode("utf-8", errors="replace"), done.stderr.decode()


class ExampleProject(unittest.TestCase):
    def setUp(self):
        self.folder = ftpservers.make_temp("chain")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.server = ftpservers.Pyftpdlib(os.path.join(self.folder, "server"))
        self.addCleanup(self.server.stop)
        self.base = os.path.join(self.folder, "project")
        prepare_example(self.base, self.server)

    def test_publishes_the_example_and_then_nothing_more(self):
        code, output, error = rtq_deploy(self.base + os.sep)
        self.assertEqual(code, 0, output + error)
        self.assertEqual(error, "rtq-deploy: deployment succeeded\n")
        self.assertTrue(output.startswith("Load platform file %s/web.platform\r\n" % self.base),
                        output)
        for name in ("index.html", "css/site.css"):
            self.assertRegex(output, r"(?m)^\[[12]/2\] %s \d" % re.escape(name))
        self.assertNotIn(PASSWORD, output + error)
        self.assertTrue(output.endswith("\r\n"), output)

        source = os.path.join(self.base, ".deploy", "default", "web.platform")
        for name in ("index.html", os.path.join("css", "site.css")):
            with open(os.path.join(source, name), "rb") as local, \
                    open(self.server.remote("site", name), "rb") as published:
                self.assertEqual(local.read(), published.read(), name)
        self.assertFalse(os.path.exists(self.server.remote("site", "App_Data")))
        uploads = self.server.uploads()
        # The two files and the state file.
        self.assertEqual(uploads, 3)

        # The base folder without its separator: rtq-deploy adds it.
        code, output, error = rtq_deploy(self.base)
        self.assertEqual(code, 0, output + error)
        self.assertEqual(self.server.uploads(), uploads, "an unchanged project sends nothing")
        self.assertIn("2 files unchanged on the server, not sent", output)

    def test_a_wrong_password_fails_the_deployment(self):
        replace_in(os.path.join(self.base, "web.platform"), PASSWORD, "not the password")
        code, output, error = rtq_deploy(self.base)
        self.assertEqual(code, 1, output)
        self.assertRegex(error, r"^rtq-deploy: deployment failed: web\.platform: ftpdeploy exited with status \d+\n$")
        self.assertIn("refused the login of deployer", output)
        self.assertNotIn("not the password", output)


if __name__ == "__main__":
    unittest.main()
