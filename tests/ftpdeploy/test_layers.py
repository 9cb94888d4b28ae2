"""The rules of ftpdeploy's layers, read from its sources: each folder
includes only its own layer and those below it, in the order the build
lists them; the run reaches the server only through the site interface;
the planning layer does no I/O; reply codes are read only where
the server is spoken to; the top holds only the program's entry points;
no source file grows past 500 lines."""
import os
import re
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.normpath(os.path.join(HERE, "..", "..", "ftpdeploy"))
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_order():
    with open(os.path.join(TOOL, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"set\(FTPDEPLOY_LAYERS ([^)]*)\)", f.read())
    return found.group(1).split()


def sources(folder=None):
    root = os.path.join(TOOL, folder) if folder else TOOL
    for base, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(base, name)


def includes(path):
    with open(path, encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


def shown(path):
    return os.path.relpath(path, TOOL)


class Layers(unittest.TestCase):
    def test_every_folder_is_a_layer_of_the_build(self):
        folders = sorted(entry.name for entry in os.scandir(TOOL) if entry.is_dir())
        self.assertEqual(folders, sorted(layer_order()))

    def test_a_layer_includes_only_itself_and_the_layers_below(self):
        order = layer_order()
        wrong = []
        for layer in order:
            allowed = order[: order.index(layer) + 1]
            for path in sources(layer):
                for kind, name in includes(path):
                    if kind != '"':
                        continue
                    top = name.split("/")[0] if "/" in name else None
                    if top not in allowed:
                        wrong.append("%s includes %s" % (shown(path), name))
        self.assertEqual(wrong, [])

    def test_the_run_reaches_the_server_only_through_the_site_interface(self):
        interface = {"remote/RemoteSite.h", "remote/Outcome.h"}
        wrong = []
        for path in sources("run"):
            for kind, name in includes(path):
                if kind == '"' and name.startswith("remote/") and name not in interface:
                    wrong.append("%s includes %s" % (shown(path), name))
        self.assertEqual(wrong, [])

    def test_the_plan_does_no_io(self):
        # What plan/ may see of the layers that touch this machine: data and
        # a name rule, nothing that reads or writes.
        pure = {"local/SourceFile.h", "local/SkipRule.h"}
        io_headers = {"fstream", "iostream", "filesystem", "thread", "cstdio"}
        wrong = []
        for path in sources("plan"):
            for kind, name in includes(path):
                if kind == "<" and (name in io_headers or "/" in name):
                    if name == "cstdio" and self._formats_only(path):
                        continue
                    wrong.append("%s includes <%s>" % (shown(path), name))
                if kind == '"' and name.split("/")[0] in ("platform", "local") and name not in pure:
                    wrong.append("%s includes %s" % (shown(path), name))
        self.assertEqual(wrong, [])

    @staticmethod
    def _formats_only(path):
        # <cstdio> for snprintf alone: text formatting, no stream.
        with open(path, encoding="utf-8") as f:
            text = f.read()
        return not re.search(r"\b(fopen|fread|fwrite|fprintf|printf|puts|fputs|FILE)\b", text)

    def test_reply_codes_are_read_only_where_the_server_is_spoken_to(self):
        wrong = []
        for path in sources():
            if shown(path).startswith("remote" + os.sep):
                continue
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if re.search(r"\.\s*(response|curlCode)\s*\(\s*\)", line):
                        wrong.append("%s:%d: %s" % (shown(path), number, line.strip()))
        self.assertEqual(wrong, [])

    def test_only_the_entry_points_at_the_top(self):
        top = sorted(
            entry.name for entry in os.scandir(TOOL)
            if entry.is_file() and entry.name.endswith((".h", ".cpp")))
        self.assertEqual(top, ["Main-posix.cpp", "Main-win32.cpp"])

    def test_no_source_file_over_500_lines(self):
        long_files = []
        for path in sources():
            with open(path, encoding="utf-8") as f:
                count = sum(1 for _ in f)
            if count > 500:
                long_files.append("%s: %d lines" % (shown(path), count))
        self.assertEqual(long_files, [])


if __name__ == "__main__":
    unittest.main()
