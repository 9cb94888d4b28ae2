"""list_test_classes.py, which CMake asks for the Python tests, over folders
of small test modules: which classes become tests, which are left to the
other build, and that a broken module stops the listing."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

LISTING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "list_test_classes.py")

HELPER = '''import unittest

class Base(unittest.TestCase):
    def test_shared(self):
        pass
'''

NATIVE = '''import unittest
import helper

class NoTests(unittest.TestCase):
    def setUp(self):
        pass

class Own(NoTests):
    def test_one(self):
        pass

class Inherited(helper.Base):
    pass

class Mixin:
    def test_not_a_case(self):
        pass

Imported = helper.Base
'''

WINE = '''import unittest

class UnderWine(unittest.TestCase):
    def test_b(self):
        pass

    def test_a(self):
        pass
'''


class Listing(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="ftpdeploy-listing-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "w", encoding="utf-8") as stream:
            stream.write(text)

    def listing(self, kind):
        # As CMake runs it: nothing keeps Python from writing into the sources but the listing.
        environment = dict(os.environ)
        environment.pop("PYTHONDONTWRITEBYTECODE", None)
        done = subprocess.run([sys.executable, LISTING, kind, self.folder], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                              timeout=60, env=environment)
        return done.returncode, done.stdout.splitlines(), done.stderr

    def test_each_class_with_tests_is_one_native_test_and_wine_files_are_left_out(self):
        self.write("helper.py", HELPER)
        self.write("test_native.py", NATIVE)
        self.write("test_wine_chain_two.py", WINE)
        self.write("not_a_test.py", "import unittest\nclass Hidden(unittest.TestCase):\n"
                                    "    def test_x(self):\n        pass\n")
        code, lines, error = self.listing("native")
        self.assertEqual(code, 0, error)
        self.assertEqual(lines, ["test_native.Own test_native.Own",
                                 "test_native.Inherited test_native.Inherited"])
        self.assertFalse(os.path.exists(os.path.join(self.folder, "__pycache__")))

    def test_wine_cases_are_named_after_their_module_and_native_files_are_left_out(self):
        self.write("test_native.py", WINE)
        self.write("test_wine_chain_two.py", WINE)
        code, lines, error = self.listing("wine")
        self.assertEqual(code, 0, error)
        self.assertEqual(lines, [
            "WineChainTwo.test_a test_wine_chain_two.UnderWine.test_a",
            "WineChainTwo.test_b test_wine_chain_two.UnderWine.test_b",
        ])

    def test_a_module_that_cannot_be_listed_fails_naming_why(self):
        cases = [
            ("an import that fails", "test_broken.py", "import no_such_module_here\n" + WINE,
             "no_such_module_here"),
            ("a syntax error", "test_broken.py", WINE + "def (:\n", "SyntaxError"),
            ("no test class", "test_empty.py", "import unittest\n", "test_empty.py defines no"),
            ("two classes in a Wine module", "test_wine_two.py",
             WINE + WINE.replace("UnderWine", "Other").replace("import unittest\n", ""),
             "test_wine_two.py must hold one test class"),
        ]
        for why, name, text, said in cases:
            with self.subTest(why):
                for old in os.listdir(self.folder):
                    os.remove(os.path.join(self.folder, old))
                self.write("test_fine.py", WINE)
                self.write(name, text)
                code, lines, error = self.listing("wine" if "wine" in name else "native")
                self.assertNotEqual(code, 0, lines)
                self.assertIn(said, error)


if __name__ == "__main__":
    unittest.main()
