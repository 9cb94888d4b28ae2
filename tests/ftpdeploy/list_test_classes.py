"""Lists the test classes of this folder (or of FOLDER) for CMake, one per line.

A file test_wine_*.py drives the Windows build under Wine; every other
test_*.py runs against the native build. Each line is the name of a ctest
test (after "ftpdeploy.") and what `python3 -m unittest` runs for it:
`native` gives each class of the native files as module.Class, `wine` each
case of the Wine files, named after its module (test_wine_chain gives
WineChain.test_case for test_wine_chain.Class.test_case). A class counts
when it is a unittest.TestCase defined in that module with at least one
test of its own or inherited; bases without tests are left out. A module
that cannot be imported, or that holds no test class, fails the listing
rather than dropping its tests.
"""

import importlib
import pathlib
import sys
import unittest

sys.dont_write_bytecode = True

WINE_PREFIX = "test_wine_"


def modules(folder, wine):
    for path in sorted(folder.glob("test_*.py")):
        if path.stem.startswith(WINE_PREFIX) == wine:
            yield path.stem


def wine_name(module_name):
    words = module_name[len("test_"):].split("_")
    return "".join(word.capitalize() for word in words)


def test_classes(module_name):
    module = importlib.import_module(module_name)
    loader = unittest.TestLoader()
    found = [
        (name, loader.getTestCaseNames(value))
        for name, value in vars(module).items()
        if isinstance(value, type)
        and issubclass(value, unittest.TestCase)
        and value.__module__ == module_name
        and loader.getTestCaseNames(value)
    ]
    if not found:
        raise SystemExit(f"{module_name}.py defines no unittest.TestCase class with tests")
    return found


def main(argv):
    if len(argv) not in (2, 3) or argv[1] not in ("native", "wine"):
        raise SystemExit(f"usage: {argv[0]} native|wine [FOLDER]")
    wine = argv[1] == "wine"
    # This file's folder unless the tests of this listing name another.
    folder = pathlib.Path(argv[2] if len(argv) == 3 else pathlib.Path(__file__).parent).resolve()
    sys.path.insert(0, str(folder))
    lines = []
    for module_name in modules(folder, wine):
        classes = test_classes(module_name)
        if wine and len(classes) != 1:
            # Wine tests are named after their module alone.
            raise SystemExit(f"{module_name}.py must hold one test class, not {len(classes)}")
        for name, cases in classes:
            if wine:
                lines += [f"{wine_name(module_name)}.{case} {module_name}.{name}.{case}"
                          for case in cases]
            else:
                lines.append(f"{module_name}.{name} {module_name}.{name}")
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv)
