"""Non-ASCII names and values under Wine with the ANSI code pages 1252, 1251
and 932, as real processes: `wine rtq-deploy.exe` from a folder with a
non-ASCII name runs a deployment whose descriptors are saved in UTF-8 (with
and without a byte order mark), UTF-16 LE and BE, or a declared code page,
and a stand-in ftpdeploy.exe beside it (the deployment tests'
stand_in_tool.exe) logs the arguments it reads from its wide command line,
which are compared code point by code point with the descriptor's values.

Runs in the Wine prefix of scripts/wine-env.sh, with these set:
  RTQ_WINE, RTQ_DEPLOY, RTQ_LIBRARY, RTQ_STANDIN_TOOL  (as for test_webdeploy_registry)
  RTQ_WINE_LOCPATH, RTQ_WINE_LOCALES                    (scripts/wine-env.sh)
"""
import codecs
import os
import shutil
import tempfile
import unittest

from test_webdeploy_registry import KEY, read_starts, remove_key, variable, windows_path, wine

TOOL_OUTPUT = "synced\n"

# One set of values per script, with the encodings that can hold them. The
# Japanese skip folder 表 is 0x95 0x5C and the path's ソ 0x83 0x5C in
# Shift_JIS: trail bytes that are backslashes in ASCII.
VALUE_SETS = {
    "latin": ({"platform": "web-é.platform", "path": "/zielé€", "user": "üser",
               "password": "pässwörd€", "skip": "Daten_ä"}, ["windows-1252", "ISO-8859-1"]),
    "cyrillic": ({"platform": "сайт.platform", "path": "/сайт", "user": "Иванов",
                  "password": "пароль", "skip": "Данные"}, ["windows-1251"]),
    "japanese": ({"platform": "ウェブ.platform", "path": "/ソ", "user": "ユーザー",
                  "password": "パス", "skip": "データ表"}, ["shift_jis"]),
}
UNICODE_FORMS = ["utf-8", "utf-8-sig", "utf-16-le-bom", "utf-16-be-bom"]
# A base folder no single code page holds, with a best-fit twin beside it.
BASE = "Müller 日本語 Иванов"
TWIN = "Muller 日本語 Иванов"
INSTALL = "工具"


def code_pages():
    pairs = dict(entry.split("=", 1) for entry in variable("RTQ_WINE_LOCALES").split())
    return {int(page): name for page, name in pairs.items()}


def encode(text, form):
    """The descriptor text saved in a form, with its declaration."""
    if form in ("utf-8", "utf-8-sig"):
        data = ('<?xml version="1.0"?>\n' + text).encode("utf-8")
        return codecs.BOM_UTF8 + data if form == "utf-8-sig" else data
    if form == "utf-16-le-bom":
        return codecs.BOM_UTF16_LE + ('<?xml version="1.0" encoding="UTF-16"?>\n' + text).encode("utf-16-le")
    if form == "utf-16-be-bom":
        return codecs.BOM_UTF16_BE + ('<?xml version="1.0" encoding="UTF-16"?>\n' + text).encode("utf-16-be")
    codec = {"windows-1252": "cp1252", "ISO-8859-1": "cp1252", "windows-1251": "cp1251",
             "shift_jis": "cp932"}[form]
    return ('<?xml version="1.0" encoding="%s"?>\n' % form + text).encode(codec)


def descriptors(values):
    deploy = ('<Deploy>\n  <Platform Name="%(platform)s" Role="web" Provider="ftpdeploy" '
              'path="%(path)s" skip="%(skip)s"/>\n</Deploy>\n' % values)
    platform = ('<Platform>\n  <Host Role="web" name="ftp.example" user="%(user)s" '
                'password="%(password)s"/>\n</Platform>\n' % values)
    return deploy, platform


class CodePagesUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="rtq-codepages-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.bin = os.path.join(self.folder, INSTALL)
        os.makedirs(self.bin)
        for name in ("RTQ_DEPLOY", "RTQ_LIBRARY"):
            shutil.copy(variable(name), self.bin)
        shutil.copy(variable("RTQ_STANDIN_TOOL"), os.path.join(self.bin, "ftpdeploy.exe"))
        self.log = os.path.join(self.folder, "standin.log")

    def project(self, folder, deploy, platform, platform_name):
        path = os.path.join(self.folder, folder)
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "shop.deploy"), "wb") as stream:
            stream.write(deploy)
        with open(os.path.join(path, platform_name), "wb") as stream:
            stream.write(platform)
        return windows_path(path) + "\\"

    def deploy(self, page, base):
        if os.path.exists(self.log):
            os.remove(self.log)
        return wine(os.path.join(self.bin, os.path.basename(variable("RTQ_DEPLOY"))), base, "Shop.Project",
                    environment={"RTQ_STANDIN_LOG": windows_path(self.log), "RTQ_STANDIN_OUTPUT": TOOL_OUTPUT,
                                 "LOCPATH": variable("RTQ_WINE_LOCPATH"), "LC_ALL": code_pages()[page]})

    def assert_deployed(self, page, values, form):
        deploy, platform = descriptors(values)
        base = self.project(BASE, encode(deploy, form), encode(platform, form), values["platform"])
        # The twin holds a platform of the same name that must never be read.
        self.project(TWIN, b"<Deploy/>", b"<Platform/>", values["platform"])
        what = "code page %d, %s, %s" % (page, form, values["platform"])
        code, output, error = self.deploy(page, base)
        self.assertEqual((code, error), (0, b"rtq-deploy: deployment succeeded\n"), "%s: %r" % (what, output))
        # The library's messages come in UTF-8 through the UTF-8 entry, the
        # tool's output byte for byte.
        self.assertEqual(output.decode("utf-8"),
                         "Load platform file %s%s\r\n%s\r\n" % (base, values["platform"], TOOL_OUTPUT), what)
        starts = read_starts(self.log)
        self.assertEqual(len(starts), 1, what)
        arguments = [argument.decode("utf-8") for argument in starts[0]["arg"]]
        self.assertEqual(arguments, [
            "-source=%s.deploy\\default\\%s" % (base, values["platform"]),
            "-dest=%s" % values["path"],
            "-Host=ftp.example",
            "-UserName=%s" % values["user"],
            "-Password=%s" % values["password"],
            "-skip:directory=%s" % values["skip"],
        ], what)

    def check_page(self, page):
        for values, code_page_forms in VALUE_SETS.values():
            for form in UNICODE_FORMS + code_page_forms:
                with self.subTest(form=form, platform=values["platform"]):
                    self.assert_deployed(page, values, form)

    def test_every_form_under_1252(self):
        self.check_page(1252)

    def test_every_form_under_1251(self):
        self.check_page(1251)

    def test_every_form_under_932(self):
        self.check_page(932)

    def test_an_undeclared_code_page_file_is_read_in_the_ansi_code_page(self):
        # The same bytes, "\xe9" and "\xe4", are é and ä under 1252, й and д under 1251.
        for page, path in ((1252, "/é-ä"), (1251, "/й-д")):
            with self.subTest(page=page):
                values = dict(VALUE_SETS["latin"][0], path=path, platform="web.platform")
                deploy, platform = descriptors(dict(values, path="/\udce9-\udce4"))
                data = deploy.encode("utf-8", "surrogateescape")
                base = self.project("ansi-%d" % page, data, platform.encode("utf-8"), "web.platform")
                code, output, error = self.deploy(page, base)
                self.assertEqual(code, 0, output + error)
                self.assertIn(("-dest=" + path).encode("utf-8"), read_starts(self.log)[0]["arg"])

    def test_an_unknown_encoding_is_the_parse_error_naming_it(self):
        base = self.project("unknown", b'<?xml version="1.0" encoding="x-klingon"?><Deploy/>', b"", "p")
        code, output, error = self.deploy(1252, base)
        self.assertEqual(code, 1)
        self.assertEqual(output.decode("utf-8"), 'Error parsing file %sshop.deploy description: the encoding '
                                                 '"x-klingon" is not supported\r\n' % base)
        self.assertFalse(os.path.exists(self.log))


class WebDeployUnderCodePages(CodePagesUnderWine):
    """msdeploy.exe (the stand-in, found beside rtq-deploy.exe through an empty
    InstallPath) gets the user and password inside single quotes and the path
    inside double quotes: no byte of a character may close them."""

    def setUp(self):
        super().setUp()
        shutil.copy(variable("RTQ_STANDIN_TOOL"), os.path.join(self.bin, "msdeploy.exe"))
        remove_key()
        self.addCleanup(remove_key)
        code, output, error = wine("reg", "add", KEY, "/v", "InstallPath", "/t", "REG_SZ", "/d", "",
                                   "/reg:32", "/f")
        self.assertEqual(code, 0, output + error)

    def test_quoted_values_under_every_code_page(self):
        for page in sorted(code_pages()):
            for values, code_page_forms in VALUE_SETS.values():
                for form in ["utf-8"] + code_page_forms[:1]:
                    with self.subTest(page=page, form=form, platform=values["platform"]):
                        deploy = ('<Deploy><Platform Name="%(platform)s" Role="web" Provider="WebDeploy" '
                                  'path="%(path)s" skip="%(skip)s"/></Deploy>' % values)
                        platform = ('<Platform><Host Role="web" name="web01" port="8172" sitename="Shop" '
                                    'user="%(user)s" password="%(password)s" requires-secure-connect="no"/>'
                                    '</Platform>' % values)
                        base = self.project(BASE, encode(deploy, form), encode(platform, form),
                                            values["platform"])
                        code, output, error = self.deploy(page, base)
                        self.assertEqual(code, 0, output + error)
                        starts = read_starts(self.log)
                        self.assertEqual(len(starts), 1)
                        self.assertEqual(starts[0]["raw"].decode("utf-8"), (
                            '"msdeploy.exe" -verb:sync -source:contentPath="%s.deploy\\default\\%s" '
                            '-dest:contentPath="Shop/%s",computerName="https://web01:8172/msdeploy.axd?site=Shop",'
                            "UserName='%s',Password='%s',AuthType='Basic' -skip:directory=\"%s\" -allowUntrusted"
                            % (base, values["platform"], values["path"], values["user"], values["password"],
                               values["skip"])))


if __name__ == "__main__":
    unittest.main()
