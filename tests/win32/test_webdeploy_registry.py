"""Web Deploy set up the way a user does it, under Wine: `wine reg add` writes
InstallPath into the 32-bit registry view, a stand-in msdeploy.exe (the
deployment tests' stand_in_tool.exe, which logs its raw command line) goes
into that folder under the prefix's drive_c, and `wine rtq-deploy.exe` runs a
Web Deploy deployment.

Runs in the Wine prefix of scripts/wine-env.sh, with these set:
  RTQ_WINE          the wine program
  RTQ_DEPLOY        build-win32's rtq-deploy.exe
  RTQ_LIBRARY       build-win32's library file
  RTQ_STANDIN_TOOL  build-win32's stand_in_tool.exe
"""
import os
import shutil
import subprocess
import tempfile
import unittest

KEY = r"HKLM\SOFTWARE\Microsoft\IIS Extensions\MSDeploy\3"
# Where 64-bit Windows keeps the 32-bit view of that key.
KEY_OF_32_BIT_VIEW = r"HKLM\SOFTWARE\WOW6432Node\Microsoft\IIS Extensions\MSDeploy\3"
WEB_DEPLOY_FOLDER = "C:\\Program Files\\IIS\\Microsoft Web Deploy V3\\"
PASSWORD = "pw 7!x"
TOOL_OUTPUT = b"synced 1 file\n"

DEPLOY_FILE = """<Deploy>
  <Platform Name="web.platform" Role="web" Provider="WebDeploy" path="app" skip="App_Data"/>
</Deploy>
"""
PLATFORM_FILE = """<Platform>
  <Host Role="web" name="web01" port="8172" sitename="Shop" user="deployer" password="%s"
        requires-secure-connect="no"/>
</Platform>
""" % PASSWORD


def variable(name):
    value = os.environ.get(name, "")
    if not value:
        raise RuntimeError("%s must be set (see the head of %s)" % (name, __file__))
    return value


def prefix():
    folder = variable("WINEPREFIX")
    if not os.path.isfile(os.path.join(folder, "system.reg")):
        raise RuntimeError("WINEPREFIX %s is no Wine prefix: source scripts/wine-env.sh" % folder)
    return folder


def wine(*arguments, environment=None):
    done = subprocess.run([variable("RTQ_WINE")] + list(arguments), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, **(environment or {})), timeout=120)
    return done.returncode, done.stdout, done.stderr


def windows_path(path):
    """A path of this machine as the prefix's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def in_drive_c(path):
    """Where a C:\\ path of the prefix lies on this machine."""
    assert path[:3].upper() == "C:\\", path
    return os.path.join(prefix(), "drive_c", *path[3:].split("\\"))


def value_in(key, view):
    """InstallPath of key in the registry view "32" or "64", or None."""
    code, output, _ = wine("reg", "query", key, "/v", "InstallPath", "/reg:" + view)
    if code != 0:
        return None
    for line in output.decode("latin-1").splitlines():
        parts = line.strip().split("    ")
        if parts[:2] == ["InstallPath", "REG_SZ"]:
            return parts[2] if len(parts) > 2 else ""
    raise AssertionError("reg query printed no InstallPath:\n%r" % output)


def remove_key():
    for view in ("32", "64"):
        wine("reg", "delete", KEY, "/reg:" + view, "/f")


def read_starts(log):
    """The stand-in's log: one dict per start, its raw command line among them."""
    starts = []
    if not os.path.exists(log):
        return starts
    with open(log, "rb") as stream:
        data = stream.read()
    at = 0
    while at < len(data):
        end = data.index(b"\n", at)
        head = data[at:end].split(b" ")
        at = end + 1
        if head == [b"start"]:
            starts.append({"arg": []})
            continue
        kind, length = head[0].decode(), int(head[1])
        text = data[at:at + length]
        at += length + 1
        if kind == "arg":
            starts[-1]["arg"].append(text)
        else:
            starts[-1][kind] = text
    return starts


class WebDeployThroughTheRegistry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(prefix(), "system.reg"), encoding="latin-1") as stream:
            if "#arch=win64" not in stream.read():
                raise RuntimeError("these tests need a 64-bit (WoW64) prefix, which has both "
                                   "registry views")
        if os.path.realpath(os.path.join(prefix(), "dosdevices", "z:")) != "/":
            raise RuntimeError("the prefix's Z: drive is not the root folder")

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="rtq-webdeploy-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        remove_key()
        self.addCleanup(remove_key)
        # rtq-deploy and its library in a folder of their own, with a
        # msdeploy.exe beside them: a bare "msdeploy.exe" is found there first.
        self.bin = os.path.join(self.folder, "bin")
        os.makedirs(self.bin)
        for name in ("RTQ_DEPLOY", "RTQ_LIBRARY"):
            shutil.copy(variable(name), self.bin)
        shutil.copy(variable("RTQ_STANDIN_TOOL"), os.path.join(self.bin, "msdeploy.exe"))
        self.project = os.path.join(self.folder, "project")
        published = os.path.join(self.project, ".deploy", "default", "web.platform")
        os.makedirs(published)
        for name, text in (("shop.deploy", DEPLOY_FILE), ("web.platform", PLATFORM_FILE),
                           (os.path.join(published, "index.html"), "<p>shop</p>\n")):
            with open(os.path.join(self.project, name), "w") as stream:
                stream.write(text)
        self.base = windows_path(self.project) + "\\"
        self.log = os.path.join(self.folder, "standin.log")

    def install(self, folder, view="32"):
        """InstallPath set as a user would, and seen in that view alone."""
        code, output, error = wine("reg", "add", KEY, "/v", "InstallPath", "/t", "REG_SZ",
                                   "/d", folder, "/reg:" + view, "/f")
        self.assertEqual(code, 0, output + error)
        other = "64" if view == "32" else "32"
        self.assertEqual(value_in(KEY, view), folder)
        self.assertIsNone(value_in(KEY, other), "reg wrote both views")
        if view == "32":
            self.assertEqual(value_in(KEY_OF_32_BIT_VIEW, "64"), folder)

    def place_tool(self, program):
        """The stand-in at a C:\\ path of the prefix."""
        path = in_drive_c(program)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.addCleanup(os.remove, path)
        shutil.copy(variable("RTQ_STANDIN_TOOL"), path)

    def deploy(self):
        return wine(os.path.join(self.bin, os.path.basename(variable("RTQ_DEPLOY"))), self.base,
                    "Shop.Project",
                    environment={"RTQ_STANDIN_LOG": windows_path(self.log),
                                 "RTQ_STANDIN_OUTPUT": TOOL_OUTPUT.decode()})

    def load_line(self):
        return ("Load platform file %sweb.platform\r\n" % self.base).encode()

    def parameters(self):
        source = self.base + ".deploy\\default\\web.platform"
        return (' -verb:sync -source:contentPath="%s" -dest:contentPath="Shop/app",'
                'computerName="https://web01:8172/msdeploy.axd?site=Shop",'
                "UserName='deployer',Password='%s',AuthType='Basic' "
                '-skip:directory="App_Data" -allowUntrusted' % (source, PASSWORD)).encode()

    def assert_started(self, program):
        code, output, error = self.deploy()
        self.assertEqual((code, error), (0, b"rtq-deploy: deployment succeeded\n"), output)
        self.assertEqual(output, self.load_line() + TOOL_OUTPUT + b"\r\n")
        starts = read_starts(self.log)
        self.assertEqual(len(starts), 1, starts)
        # The quoted path, then the parameter string byte for byte.
        self.assertEqual(starts[0]["raw"], b'"' + program.encode() + b'"' + self.parameters())

    def assert_not_found(self):
        code, output, error = self.deploy()
        self.assertEqual(code, 1, output)
        # The closing line says why: the registry, or the program not found.
        self.assertRegex(error, rb"^rtq-deploy: deployment failed: [^\r\n]+: (Web Deploy|cannot start)[^\r\n]+\n$")
        self.assertNotIn(PASSWORD.encode(), error)
        self.assertEqual(output, self.load_line())
        self.assertEqual(read_starts(self.log), [])

    def test_folder_with_blanks_and_a_trailing_backslash(self):
        self.install(WEB_DEPLOY_FOLDER)
        self.place_tool(WEB_DEPLOY_FOLDER + "msdeploy.exe")
        self.assert_started(WEB_DEPLOY_FOLDER + "msdeploy.exe")

    def test_folder_without_a_trailing_backslash_is_a_prefix(self):
        self.install("C:\\WD")
        self.place_tool("C:\\WDmsdeploy.exe")
        self.place_tool("C:\\WD\\msdeploy.exe")
        self.assert_started("C:\\WDmsdeploy.exe")

    def test_empty_folder_gives_the_bare_name_found_beside_rtq_deploy(self):
        self.install("")
        self.assert_started("msdeploy.exe")

    def test_value_longer_than_1024_bytes_starts_nothing(self):
        # 1024 characters and the terminating NUL: one byte too many.
        folder = WEB_DEPLOY_FOLDER + "x" * (1023 - len(WEB_DEPLOY_FOLDER)) + "\\"
        self.assertEqual(len(folder), 1024)
        self.install(folder)
        self.assert_not_found()

    def test_absent_key_starts_nothing(self):
        self.assertIsNone(value_in(KEY, "32"))
        self.assert_not_found()

    def test_key_only_in_the_64_bit_view_is_not_found(self):
        self.install(WEB_DEPLOY_FOLDER, view="64")
        self.place_tool(WEB_DEPLOY_FOLDER + "msdeploy.exe")
        self.assert_not_found()


if __name__ == "__main__":
    unittest.main()
