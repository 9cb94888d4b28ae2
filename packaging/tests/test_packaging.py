"""Packaging as its users meet it: the install into a fresh prefix and hosts
built against it with find_package and with pkg-config, the manual pages next
to --help, the Debian package installed with dpkg and removed again, and the
Windows zip unpacked into a Wine prefix and run there.

RTQ_BUILD (default build/) is the native tree, built; RTQ_WIN32_BUILD
(default build-win32/) the Windows one. The Wine test needs the prefix of
scripts/wine-env.sh; the Debian test runs as root. scripts/test-packaging.sh
sets all of this up."""
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "ftpdeploy"))

import ftpservers  # noqa: E402
import manpages  # noqa: E402

BUILD = os.path.abspath(os.environ.get("RTQ_BUILD", os.path.join(REPOSITORY, "build")))
WIN32_BUILD = os.path.abspath(os.environ.get("RTQ_WIN32_BUILD", os.path.join(REPOSITORY, "build-win32")))
HOST_SOURCE = os.path.join(HERE, "host")
HEADER = os.path.join(REPOSITORY, "include", "rtq", "deployment_provider.h")
EXAMPLE = os.path.join(REPOSITORY, "examples", "shop")
# What a user's shell has, and nothing of the build trees.
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as stream:
        for line in stream:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    raise AssertionError("%s is not in %s/CMakeCache.txt" % (name, build))


VERSION = cache_value(BUILD, "CMAKE_PROJECT_VERSION")
MAJOR = VERSION.split(".")[0]
LIBDIR = cache_value(BUILD, "CMAKE_INSTALL_LIBDIR")
LIBRARY = "veltrane.rtq.deployment-provider.so"
SONAME = LIBRARY + "." + MAJOR
LIBRARY_FILE = LIBRARY + "." + VERSION


class Run:
    def __init__(self, command, env=None, cwd=None, timeout=300):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, env=env, cwd=cwd, timeout=timeout,
                              check=False)
        self.command = command
        self.code = done.returncode
        self.output = done.stdout.decode("utf-8", errors="replace")
        self.error = done.stderr.decode("utf-8", errors="replace")

    def __str__(self):
        return "%s -> %s\n--- stdout\n%s--- stderr\n%s" % (
            " ".join(shlex.quote(part) for part in self.command), self.code, self.output, self.error)


def must(command, **arguments):
    done = Run(command, **arguments)
    if done.code != 0:
        raise AssertionError(str(done))
    return done


def environment(**variables):
    values = {name: value for name, value in os.environ.items() if not name.startswith("RTQ_STANDIN_")}
    values.pop("LD_LIBRARY_PATH", None)
    values.update(variables)
    return values


def read(path, mode="r"):
    with open(path, mode) as stream:
        return stream.read()


def listing(root):
    """Every file and link below root, relative, folders left out."""
    found = set()
    for top, folders, files in os.walk(root):
        for name in files + [folder for folder in folders if os.path.islink(os.path.join(top, folder))]:
            found.add(os.path.relpath(os.path.join(top, name), root))
    return found


def dynamic_entries(path):
    """SONAME, RUNPATH, ... of an ELF file, from readelf."""
    entries = {}
    for line in must(["readelf", "-d", path]).output.splitlines():
        match = re.search(r"\((\w+)\)\s+[^\[]*\[(.*)\]$", line)
        if match:
            entries.setdefault(match.group(1), []).append(match.group(2))
    return entries


def fill_in_example(base, server):
    """The example project's platform file with the server's address and
    account, as its comment asks."""
    platform = os.path.join(base, "web.platform")
    text = read(platform)
    for placeholder in ("@HOST@", "@USER@", "@PASSWORD@"):
        if placeholder not in text:
            raise AssertionError("the example's platform file has no %s" % placeholder)
    text = (text.replace("@HOST@", server.host()).replace("@USER@", server.user)
            .replace("@PASSWORD@", ftpservers.PASSWORD))
    with open(platform, "w", encoding="utf-8") as stream:
        stream.write(text)


class StandIn:
    """A project whose one platform is published by the stand-in tool under
    the name ftpdeploy, found through PATH, or with beside (the bin folder
    of an installed tree) in that folder, where the tool beside rtq-deploy
    is found before the one on PATH, a tool that fails. The stand-in records
    each start."""

    PASSWORD = "hunter2 secret"
    OUTPUT = "sent 3 files\n"

    def __init__(self, folder, deploy=None, platform=None, beside=None):
        self.folder = folder
        self.tools = os.path.join(folder, "tools")
        os.makedirs(self.tools)
        stand_in = os.path.join(BUILD, "bin", "stand_in_tool")
        if beside:
            shutil.copy2(stand_in, os.path.join(beside, "ftpdeploy"))
            shutil.copy2(shutil.which("false"), os.path.join(self.tools, "ftpdeploy"))
        else:
            shutil.copy2(stand_in, os.path.join(self.tools, "ftpdeploy"))
        self.base = os.path.join(folder, "project") + os.sep
        os.makedirs(os.path.join(self.base, ".deploy", "default", "web.platform"))
        self.log = os.path.join(folder, "standin.log")
        self.write("shop.deploy", deploy or '<Deploy><Platform Name="web.platform" Role="web" '
                   'Provider="ftpdeploy" path="/www" skip="App_Data"/></Deploy>')
        self.write("web.platform", platform or '<Platform><Host Role="web" name="ftp01:2121" '
                   'user="deployer" password="%s"/></Platform>' % self.PASSWORD)

    def write(self, name, text):
        with open(os.path.join(self.base, name), "w", encoding="utf-8") as stream:
            stream.write(text)

    def environment(self, **variables):
        return environment(PATH=self.tools + os.pathsep + SYSTEM_PATH, RTQ_STANDIN_LOG=self.log,
                           RTQ_STANDIN_OUTPUT=self.OUTPUT, **variables)

    def output(self):
        """What the library prints for the platform: its line, the tool's
        output, and the line that closes the tool's output."""
        return "Load platform file %sweb.platform\r\n%s\r\n" % (self.base, self.OUTPUT)

    def arguments(self):
        return ["-source=%s.deploy/default/web.platform" % self.base, "-dest=/www", "-Host=ftp01:2121",
                "-UserName=deployer", "-Password=" + self.PASSWORD, "-skip:directory=App_Data"]

    def starts(self):
        """(tool, arguments) of each start, from the stand-in's log."""
        starts = []
        if not os.path.exists(self.log):
            return starts
        data = read(self.log, "rb").decode("utf-8")
        position = 0
        while position < len(data):
            end = data.index("\n", position)
            head = data[position:end].split(" ")
            position = end + 1
            if head == ["start"]:
                starts.append(["", []])
                continue
            length = int(head[1])
            text = data[position:position + length]
            position += length + 1
            if head[0] == "tool":
                starts[-1][0] = text
            elif head[0] == "arg":
                starts[-1][1].append(text)
        return [tuple(start) for start in starts]


class InstalledTree(unittest.TestCase):
    """cmake --install into a fresh prefix, and what hosts and users do with
    the installed tree."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="rtq-installed-")
        cls.prefix = os.path.join(cls.folder, "prefix")
        must(["cmake", "--install", BUILD, "--prefix", cls.prefix])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="case-", dir=self.folder)
        return folder

    def installed_for_stand_in(self):
        """A fresh install of its own, for a StandIn to take the place of
        its ftpdeploy: rtq-deploy starts the one beside it."""
        prefix = os.path.join(self.scratch(), "prefix")
        must(["cmake", "--install", BUILD, "--prefix", prefix])
        return prefix

    def test_puts_every_file_in_its_place_and_nothing_else(self):
        examples = {os.path.join("share/doc/rtq-deploy/examples/shop", name) for name in listing(EXAMPLE)}
        expected = {
            "bin/rtq-deploy", "bin/ftpdeploy",
            "include/rtq/deployment_provider.h",
            LIBDIR + "/" + LIBRARY_FILE, LIBDIR + "/" + SONAME, LIBDIR + "/" + LIBRARY,
            LIBDIR + "/cmake/RtqDeploy/RtqDeployConfig.cmake",
            LIBDIR + "/cmake/RtqDeploy/RtqDeployConfigVersion.cmake",
            LIBDIR + "/pkgconfig/rtq-deploy.pc",
            "share/man/man1/rtq-deploy.1.gz", "share/man/man1/ftpdeploy.1.gz",
            "share/doc/rtq-deploy-dev/examples/host/host.c", "share/doc/rtq-deploy-dev/examples/host/CMakeLists.txt",
            "share/lintian/overrides/rtq-deploy-dev",
        } | examples | {"share/doc/%s/%s" % (package, name) for package in DebianPackage.PACKAGES
                        for name in ("copyright", "changelog.gz")}
        self.assertEqual(listing(self.prefix), expected)
        self.assertEqual(read(os.path.join(self.prefix, "include/rtq/deployment_provider.h"), "rb"),
                         read(HEADER, "rb"))
        for program in ("rtq-deploy", "ftpdeploy"):
            self.assertTrue(os.access(os.path.join(self.prefix, "bin", program), os.X_OK), program)

    def test_gives_the_library_its_version_and_soname(self):
        lib = os.path.join(self.prefix, LIBDIR)
        self.assertFalse(os.path.islink(os.path.join(lib, LIBRARY_FILE)))
        self.assertEqual(os.readlink(os.path.join(lib, SONAME)), LIBRARY_FILE)
        self.assertEqual(os.readlink(os.path.join(lib, LIBRARY)), SONAME)
        self.assertEqual(dynamic_entries(os.path.join(lib, LIBRARY_FILE)).get("SONAME"), [SONAME])

    def test_rtq_deploy_finds_the_installed_library_through_its_run_path(self):
        prefix = self.installed_for_stand_in()
        program = os.path.join(prefix, "bin", "rtq-deploy")
        entries = dynamic_entries(program)
        self.assertEqual(entries.get("RUNPATH", []) + entries.get("RPATH", []), ["$ORIGIN/../" + LIBDIR])
        self.assertFalse(os.path.exists(os.path.join(prefix, "bin", LIBRARY)))

        # The installed ftpdeploy is the one started, not the one on PATH.
        project = StandIn(self.scratch(), beside=os.path.join(prefix, "bin"))
        done = Run([program, project.base, "Shop.Project"], env=project.environment())
        self.assertEqual(done.code, 0, done)
        self.assertEqual(done.output, project.output())
        self.assertEqual(done.error, "rtq-deploy: deployment succeeded\n")
        self.assertEqual(project.starts(), [("ftpdeploy", project.arguments())])

        # Alone, with no library where its run path points, it finds none.
        alone = os.path.join(self.scratch(), "bin")
        os.makedirs(alone)
        shutil.copy2(program, alone)
        done = Run([os.path.join(alone, "rtq-deploy"), project.base, "Shop.Project"],
                   env=project.environment())
        self.assertEqual(done.code, 2, done)
        self.assertIn("rtq-deploy: cannot load %s: " % SONAME, done.error)

    def host_run(self, host, project, **variables):
        return Run([host, project.base, "Shop.Project", project.base + "shop.deploy"],
                   env=project.environment(**variables))

    def check_host(self, host, prefix):
        """The host built against the package loads the library of the tree
        at prefix, runs a deployment, and passes on a failed one."""
        project = StandIn(self.scratch())
        done = self.host_run(host, project)
        self.assertEqual(done.code, 0, done)
        head = re.match(r"library (\S+) (\S+)\nplatform web.platform ftpdeploy\n", done.output)
        self.assertTrue(head, done)
        self.assertEqual(os.path.realpath(head.group(1)), os.path.realpath(os.path.join(prefix, LIBDIR, SONAME)))
        self.assertEqual(head.group(2), VERSION)
        rest = done.output[head.end():]
        self.assertTrue(rest.startswith(project.output()), done)
        self.assertRegex(rest[len(project.output()):], r"^run 1, [2-9]\d* outputs\n$")
        self.assertEqual(project.starts(), [("ftpdeploy", project.arguments())])

        done = self.host_run(host, project, RTQ_STANDIN_EXIT="1")
        self.assertEqual(done.code, 1, done)
        self.assertRegex(done.output, r"\nrun 0, \d+ outputs\n$")

    def build_with_cmake(self, prefix, version=None):
        build = os.path.join(self.scratch(), "host")
        command = ["cmake", "-S", HOST_SOURCE, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix]
        if version:
            command.append("-DRTQ_REQUIRED_VERSION=" + version)
        configured = Run(command)
        if configured.code == 0:
            must(["cmake", "--build", build])
        return configured, os.path.join(build, "host")

    def build_with_pkg_config(self, prefix):
        variables = environment(PKG_CONFIG_LIBDIR=os.path.join(prefix, LIBDIR, "pkgconfig"))
        variables.pop("PKG_CONFIG_PATH", None)

        def pkg_config(*arguments):
            return must(["pkg-config"] + list(arguments) + ["rtq-deploy"], env=variables).output.strip()

        self.assertEqual(pkg_config("--modversion"), VERSION)
        library = pkg_config("--variable=libraryfile")
        self.assertEqual(pkg_config("--variable=libraryname"), SONAME)
        host = os.path.join(self.scratch(), "host")
        must(["cc", "-Wall", "-Wextra", "-Werror", "-o", host, os.path.join(HOST_SOURCE, "host.c")]
             + shlex.split(pkg_config("--cflags")) + ['-DRTQ_PROVIDER_LIBRARY="%s"' % library]
             + shlex.split(pkg_config("--libs")))
        return host

    def test_a_host_built_with_find_package_runs_a_deployment(self):
        configured, host = self.build_with_cmake(self.prefix, ".".join(VERSION.split(".")[:2]))
        self.assertEqual(configured.code, 0, configured)
        self.check_host(host, self.prefix)

    def test_a_host_built_with_pkg_config_runs_a_deployment(self):
        self.check_host(self.build_with_pkg_config(self.prefix), self.prefix)

    def test_find_package_refuses_another_major_version(self):
        configured, _ = self.build_with_cmake(self.prefix, "%d.0" % (int(MAJOR) + 1))
        self.assertNotEqual(configured.code, 0, configured)
        self.assertIn("RtqDeployConfig.cmake, version: %s" % VERSION, configured.error)

    def test_a_moved_tree_still_works(self):
        folder = self.scratch()
        first = os.path.join(folder, "first")
        must(["cmake", "--install", BUILD, "--prefix", first])
        moved = os.path.join(folder, "moved")
        os.rename(first, moved)
        for name in ("cmake/RtqDeploy/RtqDeployConfig.cmake", "pkgconfig/rtq-deploy.pc"):
            text = read(os.path.join(moved, LIBDIR, name))
            self.assertNotIn(first, text, name)
            self.assertNotIn(cache_value(BUILD, "CMAKE_INSTALL_PREFIX"), text, name)
            self.assertNotIn(BUILD, text, name)

        configured, host = self.build_with_cmake(moved)
        self.assertEqual(configured.code, 0, configured)
        self.check_host(host, moved)
        self.check_host(self.build_with_pkg_config(moved), moved)

        project = StandIn(self.scratch(), beside=os.path.join(moved, "bin"))
        done = Run([os.path.join(moved, "bin", "rtq-deploy"), project.base, "Shop.Project"],
                   env=project.environment())
        self.assertEqual(done.code, 0, done)
        self.assertEqual(project.starts(), [("ftpdeploy", project.arguments())])

    # The manual pages, as installed, next to what the programs say.

    def page(self, name):
        page = manpages.Page(os.path.join(self.prefix, "share/man/man1", name + ".1.gz"))
        self.assertEqual(page.warnings, "", name)
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
            self.assertIn(section, page.sections, name)
        return page

    def test_the_rtq_deploy_page_says_what_its_help_says(self):
        program = os.path.join(self.prefix, "bin", "rtq-deploy")
        page = self.page("rtq-deploy")
        helped = manpages.Help(program)
        self.assertTrue(helped.full, helped.text)
        self.assertEqual(page.synopsis(), helped.usage)
        self.assertEqual(page.options(), helped.options())
        self.assertEqual(page.exit_statuses(), helped.exit_statuses())
        self.assertTrue(page.exit_statuses())
        _, statuses = manpages.readme_tables(os.path.join(REPOSITORY, "README.md"), "## Running a deployment")
        self.assertEqual(page.exit_statuses(), statuses)
        version = must([program, "--version"]).output.strip()
        self.assertEqual(version, "rtq-deploy " + VERSION)
        self.assertIn(version, page.text.splitlines()[-1])
        # man finds the page of a prefix whose bin/ is on PATH.
        found = must(["man", "-w", "rtq-deploy"], env=environment(PATH=os.path.join(self.prefix, "bin")
                                                                  + os.pathsep + SYSTEM_PATH))
        self.assertEqual(found.output.strip(), os.path.join(self.prefix, "share/man/man1/rtq-deploy.1.gz"))
        self.assertIn("FILES", page.sections)

    def test_the_ftpdeploy_page_says_what_the_tool_and_its_readme_say(self):
        page = self.page("ftpdeploy")
        helped = manpages.Help(os.path.join(self.prefix, "bin", "ftpdeploy"))
        self.assertTrue(helped.usage, helped.text)
        self.assertEqual(page.synopsis(), helped.usage)
        self.assertEqual(page.options(), helped.options())
        if helped.full:
            self.assertEqual(page.exit_statuses(), helped.exit_statuses())
        options, statuses = manpages.readme_tables(os.path.join(REPOSITORY, "ftpdeploy", "README.md"))
        self.assertEqual(page.options(), options)
        self.assertEqual(page.exit_statuses(), statuses)
        for section in ("THE SKIP RULE", "INCREMENTAL RUNS", "TLS"):
            self.assertIn(section, page.sections)

    def examples(self, page):
        """The XML files and the tool command lines shown in the EXAMPLES."""
        text = "\n".join(page.sections["EXAMPLES"])
        deploys = re.findall(r"(?s)<Deploy>.*?</Deploy>", text)
        platforms = re.findall(r"(?s)^\s*(<Platform>.*?</Platform>)", text, re.MULTILINE)
        entries = re.findall(r'(?s)<Platform Name=.*?/>', text)
        # A command and its continuation lines, indented further; a shell
        # line's closing backslash joins it to the next.
        blocks = re.findall(r"(?m)^ {11}(?:\$ )?(ftpdeploy -source=.*(?:\n {13,}\S.*)*)", text)
        commands = [" ".join(re.sub(r"\\\n", " ", block).split()) for block in blocks]
        return deploys, platforms, entries, commands

    def test_the_examples_of_the_pages_are_what_the_library_does(self):
        # rtq-deploy(1): its deploy and platform files, with the command
        # line they give ftpdeploy.
        deploys, platforms, _, commands = self.examples(self.page("rtq-deploy"))
        self.assertTrue(deploys and platforms and commands)
        bin_folder = os.path.join(self.installed_for_stand_in(), "bin")
        project = StandIn(self.scratch(), deploy=deploys[0], platform=platforms[0], beside=bin_folder)
        done = Run([os.path.join(bin_folder, "rtq-deploy"), project.base, "Shop.Project"],
                   env=project.environment())
        self.assertEqual(done.code, 0, done)
        shown = shlex.split(commands[0].replace("/srv/shop/", project.base))
        self.assertEqual(project.starts(), [(shown[0], shown[1:])])

        # ftpdeploy(1): the descriptor entry and platform file of its example
        # give the options of its first command line.
        _, platforms, entries, commands = self.examples(self.page("ftpdeploy"))
        self.assertTrue(platforms and entries and commands)
        project = StandIn(self.scratch(), deploy="<Deploy>%s</Deploy>" % entries[0], platform=platforms[0],
                          beside=bin_folder)
        done = Run([os.path.join(bin_folder, "rtq-deploy"), project.base, "Shop.Project"],
                   env=project.environment())
        self.assertEqual(done.code, 0, done)
        shown = shlex.split(commands[0])
        starts = project.starts()
        self.assertEqual(len(starts), 1)
        self.assertEqual([argument for argument in starts[0][1] if not argument.startswith("-source=")],
                         [argument for argument in shown[1:] if not argument.startswith("-source=")])


class DebianPackage(unittest.TestCase):
    """The .deb files, checked by lintian, installed with dpkg -i as a user
    would, used, and removed: the runtime library named after its soname,
    rtq-deploy with ftpdeploy, and the -dev package for building hosts."""

    LIBRARY_PACKAGE = "veltrane.rtq.deployment-provider" + MAJOR
    PACKAGES = ("rtq-deploy", "rtq-deploy-dev", LIBRARY_PACKAGE)

    @classmethod
    def setUpClass(cls):
        packages = os.path.join(BUILD, "packages")
        for name in os.listdir(packages) if os.path.isdir(packages) else []:
            if name.endswith(".deb"):
                os.remove(os.path.join(packages, name))
        must(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB"])
        found = sorted(name for name in os.listdir(packages) if name.endswith(".deb"))
        if len(found) != len(cls.PACKAGES):
            raise AssertionError("cpack made %s in %s" % (found, packages))
        cls.debs = {}
        for name in found:
            path = os.path.join(packages, name)
            cls.debs[must(["dpkg-deb", "-f", path, "Package"]).output.strip()] = path
        cls.folder = tempfile.mkdtemp(prefix="rtq-deb-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def field(self, package, name):
        return must(["dpkg-deb", "-f", self.debs[package], name]).output.strip()

    def contents(self, package):
        """The paths in a package, links as "path -> target"."""
        return {line.split(None, 5)[5][1:] for line in must(["dpkg-deb", "-c", self.debs[package]]).output.splitlines()
                if not line.endswith("/")}

    def unpacked(self, package):
        folder = os.path.join(self.folder, "unpacked", package)
        if not os.path.isdir(folder):
            os.makedirs(folder)
            must(["dpkg-deb", "-x", self.debs[package], folder])
        return folder

    def test_are_named_and_versioned_after_the_project_and_the_soname(self):
        self.assertEqual(set(self.debs), set(self.PACKAGES))
        architecture = must(["dpkg", "--print-architecture"]).output.strip()
        for package in self.PACKAGES:
            self.assertEqual(self.field(package, "Version"), VERSION)
            self.assertEqual(self.field(package, "Architecture"), architecture)
            self.assertEqual(self.field(package, "Source"), "rtq-deploy")
            self.assertEqual(os.path.basename(self.debs[package]), "%s_%s_%s.deb" % (package, VERSION, architecture))
        summaries = {self.field(package, "Description").splitlines()[0] for package in self.PACKAGES}
        self.assertEqual(len(summaries), len(self.PACKAGES), summaries)

    def test_split_as_debian_splits_a_library(self):
        lib = "/usr/lib/"
        self.assertEqual({path for path in self.contents(self.LIBRARY_PACKAGE) if not path.startswith("/usr/share/doc/")},
                         {lib + LIBRARY_FILE, "%s%s -> %s" % (lib, SONAME, LIBRARY_FILE)})
        development = self.contents("rtq-deploy-dev")
        for path in ("/usr/include/rtq/deployment_provider.h", "%s%s -> %s" % (lib, LIBRARY, SONAME),
                     lib + "cmake/RtqDeploy/RtqDeployConfig.cmake", lib + "cmake/RtqDeploy/RtqDeployConfigVersion.cmake",
                     lib + "pkgconfig/rtq-deploy.pc", "/usr/share/doc/rtq-deploy-dev/examples/host/host.c",
                     "/usr/share/doc/rtq-deploy-dev/examples/host/CMakeLists.txt"):
            self.assertIn(path, development)
        tools = self.contents("rtq-deploy")
        for path in ("/usr/bin/rtq-deploy", "/usr/bin/ftpdeploy", "/usr/share/man/man1/rtq-deploy.1.gz",
                     "/usr/share/man/man1/ftpdeploy.1.gz", "/usr/share/doc/rtq-deploy/examples/shop/shop.deploy"):
            self.assertIn(path, tools)
        self.assertFalse([path for path in tools if path.startswith(lib)])

    def test_depends_on_the_libraries_it_links_and_on_the_library_package(self):
        expected = {self.LIBRARY_PACKAGE: ("libpugixml1v5", "libstdc++6", "libc6"),
                    "rtq-deploy": ("libcurl4", "libstdc++6", "libc6"), "rtq-deploy-dev": ()}
        for package, libraries in expected.items():
            depends = {entry.split(" ")[0]: entry for entry in self.field(package, "Depends").split(", ")}
            for library in libraries:
                # dpkg-shlibdeps writes the lowest version from the shlibs files.
                self.assertRegex(depends.get(library, ""), r"^\S+ \(>= [\w.~+-]+\)$", package)
            if package != self.LIBRARY_PACKAGE:
                # rtq-deploy loads the library at run time; the -dev link points to it.
                self.assertEqual(depends.get(self.LIBRARY_PACKAGE), "%s (= %s)" % (self.LIBRARY_PACKAGE, VERSION))

    def test_the_library_package_declares_its_soname_and_uses_the_ldconfig_trigger(self):
        control = os.path.join(self.folder, "control")
        must(["dpkg-deb", "-e", self.debs[self.LIBRARY_PACKAGE], control])
        self.assertEqual(read(os.path.join(control, "shlibs")).strip(), "%s %s %s (>= %s)" % (
            LIBRARY[:-len(".so")], MAJOR, self.LIBRARY_PACKAGE, VERSION))
        self.assertEqual(read(os.path.join(control, "triggers")), "activate-noawait ldconfig\n")
        self.assertEqual(sorted(os.listdir(control)), ["control", "md5sums", "shlibs", "triggers"])

    def test_each_package_carries_the_copyright_and_the_changelog(self):
        copyright_text = read(os.path.join(REPOSITORY, "packaging", "debian", "copyright"))
        self.assertIn("License: Expat", copyright_text)
        changelog = read(os.path.join(REPOSITORY, "packaging", "debian", "changelog"), "rb")
        self.assertTrue(changelog.startswith(b"rtq-deploy (%s) " % VERSION.encode()), changelog[:60])
        for package in self.PACKAGES:
            doc = os.path.join(self.unpacked(package), "usr", "share", "doc", package)
            self.assertEqual(read(os.path.join(doc, "copyright")), copyright_text, package)
            packed = read(os.path.join(doc, "changelog.gz"), "rb")
            # gzip -n: no file name (flags), no time stamp (bytes 4 to 7).
            self.assertEqual((packed[3], packed[4:8]), (0, b"\0\0\0\0"), package)
            self.assertEqual(gzip.decompress(packed), changelog, package)
        for page in ("rtq-deploy", "ftpdeploy"):
            packed = read(os.path.join(self.unpacked("rtq-deploy"), "usr/share/man/man1/%s.1.gz" % page), "rb")
            self.assertEqual((packed[3], packed[4:8]), (0, b"\0\0\0\0"), page)

    def test_lintian_reports_no_error_and_no_warning(self):
        debs = [self.debs[package] for package in self.PACKAGES]
        done = Run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning"] + debs)
        self.assertEqual(done.code, 0, done)
        tags = [line for line in done.output.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual(tags, [], done)
        # What is overridden, each with its reason in the overrides file.
        done = Run(["lintian", "--display-level", ">=warning", "--show-overrides"] + debs)
        overridden = [line for line in done.output.splitlines() if line.startswith("O: ")]
        self.assertEqual(overridden, ["O: rtq-deploy-dev: pkg-config-unavailable-for-cross-compilation "
                                      "[usr/lib/pkgconfig/rtq-deploy.pc]"], done)

    def test_holds_stripped_programs_and_library(self):
        for package, path in (("rtq-deploy", "usr/bin/rtq-deploy"), ("rtq-deploy", "usr/bin/ftpdeploy"),
                              (self.LIBRARY_PACKAGE, "usr/lib/" + LIBRARY_FILE)):
            description = must(["file", "-b", os.path.join(self.unpacked(package), path)]).output
            self.assertIn("ELF", description, path)
            self.assertIn(", stripped", description, path)

    def dpkg(self, *arguments):
        """dpkg, waiting while another dpkg or apt holds its lock."""
        deadline = time.monotonic() + 300
        while True:
            done = Run(["dpkg"] + list(arguments))
            if done.code == 0 or "lock" not in done.error or time.monotonic() > deadline:
                return done
            time.sleep(3)

    def known(self):
        """The packages dpkg knows of in any state."""
        return [package for package in self.PACKAGES if Run(["dpkg-query", "-W", package]).code == 0]

    def installed(self):
        return all(Run(["dpkg-query", "-W", "-f=${Status}", package]).output == "install ok installed"
                   for package in self.PACKAGES)

    def loads_by_name(self):
        """Whether a program with no run path of its own loads the library by
        its soname, as the loader finds it in the system's library folders."""
        return Run(["/usr/bin/python3", "-c", "import ctypes; ctypes.CDLL(%r)" % SONAME],
                   env=environment(), cwd=self.folder).code == 0

    def test_installs_publishes_the_example_and_leaves_nothing_when_removed(self):
        if os.geteuid() != 0:
            self.fail("dpkg -i needs root (CI runs as root)")
        if self.known():
            # Left over from a run that was cut short.
            self.assertEqual(self.dpkg("--purge", *self.known()).code, 0)
        packaged = set()
        for package in self.PACKAGES:
            packaged |= {"/" + os.path.normpath(line.split(None, 5)[5].split(" -> ")[0])
                         for line in must(["dpkg-deb", "-c", self.debs[package]]).output.splitlines()}
        packaged.discard("/.")
        there_before = {path for path in packaged if os.path.lexists(path)}
        for path in there_before:
            self.assertTrue(os.path.isdir(path) and not os.path.islink(path), "%s is there already" % path)

        done = self.dpkg("-i", *[self.debs[package] for package in self.PACKAGES])
        self.assertEqual(done.code, 0, done)
        self.addCleanup(lambda: self.known() and self.dpkg("--purge", *self.known()))
        self.assertTrue(self.installed())
        files = must(["dpkg", "-L"] + list(self.PACKAGES)).output.split()
        self.assertEqual(set(files) - {"/."}, packaged)

        user = environment(PATH=SYSTEM_PATH)
        user.pop("PKG_CONFIG_PATH", None)
        user.pop("MANPATH", None)
        self.assertEqual(shutil.which("rtq-deploy", path=SYSTEM_PATH), "/usr/bin/rtq-deploy")
        self.assertEqual(must(["rtq-deploy", "--version"], env=user).output, "rtq-deploy %s\n" % VERSION)
        for page in ("rtq-deploy", "ftpdeploy"):
            self.assertEqual(must(["man", "-w", page], env=user).output.strip(),
                             "/usr/share/man/man1/%s.1.gz" % page)
        self.assertTrue(self.loads_by_name(), "the loader does not find %s by name" % SONAME)
        self.assertEqual(must(["pkg-config", "--modversion", "rtq-deploy"], env=user).output.strip(), VERSION)

        # The README's example: the installed copy of the example project,
        # filled in with a server's address and account.
        base = os.path.join(self.folder, "shop")
        shutil.copytree("/usr/share/doc/rtq-deploy/examples/shop", base)
        server = ftpservers.Pyftpdlib(os.path.join(self.folder, "server"))
        self.addCleanup(server.stop)
        fill_in_example(base, server)
        done = Run(["rtq-deploy", base, "Shop.Project"], env=user, timeout=120)
        self.assertEqual(done.code, 0, done)
        self.assertEqual(done.error, "rtq-deploy: deployment succeeded\n")
        self.assertTrue(done.output.startswith("Load platform file %s/web.platform\r\n" % base), done)
        self.assertIn("ftpdeploy: published to %s /site" % server.host(), done.output)
        source = os.path.join(base, ".deploy", "default", "web.platform")
        for name in ("index.html", os.path.join("css", "site.css")):
            self.assertEqual(read(server.remote("site", name), "rb"), read(os.path.join(source, name), "rb"))
        self.assertFalse(os.path.exists(server.remote("site", "App_Data")))

        # The installed example host, built with the installed -dev files.
        build = os.path.join(self.folder, "host")
        must(["cmake", "-S", "/usr/share/doc/rtq-deploy-dev/examples/host", "-B", build], env=user)
        must(["cmake", "--build", build], env=user)
        done = Run([os.path.join(build, "host"), base + "/", "Shop.Project", base + "/shop.deploy"], env=user,
                   timeout=120)
        self.assertEqual(done.code, 0, done)
        self.assertTrue(done.output.startswith("library /usr/lib/%s %s\nplatform web.platform ftpdeploy\n"
                                               % (SONAME, VERSION)), done)

        done = self.dpkg("-r", *self.PACKAGES)
        self.assertEqual(done.code, 0, done)
        self.assertEqual([package for package in self.PACKAGES
                          if Run(["dpkg-query", "-W", "-f=${Status}", package]).output == "install ok installed"], [])
        left = [path for path in files if path not in there_before and path != "/." and os.path.lexists(path)]
        self.assertEqual(left, [])
        self.assertFalse(self.loads_by_name(), "%s is still found by name" % SONAME)
        self.assertNotEqual(Run(["man", "-w", "rtq-deploy"], env=user).code, 0)
        # What dpkg keeps of a removed package goes with --purge.
        done = self.dpkg("--purge", *self.PACKAGES)
        self.assertEqual(done.code, 0, done)
        self.assertEqual(self.known(), [])
        self.assertEqual([name for name in os.listdir("/var/lib/dpkg/info")
                          if name.split(".")[0].split(":")[0] in self.PACKAGES
                          or name.startswith(self.LIBRARY_PACKAGE + ".")], [])


class WindowsZip(unittest.TestCase):
    """The zip of the Windows build, unpacked into a fresh Wine prefix."""

    TOP = "rtq-deploy-%s-win32" % VERSION

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(os.path.join(WIN32_BUILD, "CPackConfig.cmake")):
            raise AssertionError("%s is not configured: run scripts/build-win32.sh" % WIN32_BUILD)
        cls.zip = os.path.join(WIN32_BUILD, "packages", cls.TOP + ".zip")
        if os.path.exists(cls.zip):
            os.remove(cls.zip)
        must(["cpack", "--config", os.path.join(WIN32_BUILD, "CPackConfig.cmake"), "-G", "ZIP"])

    # What README.txt points to, with Windows line ends, and where it comes from.
    DOCUMENTS = {
        "doc/README.md": "README.md",
        "doc/ftpdeploy-README.md": "ftpdeploy/README.md",
        "doc/LICENSE.txt": "LICENSE",
        "doc/examples/host/host.c": "packaging/tests/host/host.c",
        "doc/examples/host/CMakeLists.txt": "packaging/tests/host/CMakeLists.txt",
        "doc/examples/host/host-win32.c": "packaging/tests/host/host-win32.c",
    }

    def test_the_windows_host_is_the_one_the_readme_shows(self):
        shown = re.findall(r"(?s)```c\n(/\* host\.c: .*?)```", read(os.path.join(REPOSITORY, "README.md")))
        self.assertEqual(shown, [read(os.path.join(HERE, "host", "host-win32.c"))])

    def test_holds_the_library_the_programs_the_header_and_a_readme(self):
        with zipfile.ZipFile(self.zip) as archive:
            names = {name for name in archive.namelist() if not name.endswith("/")}
            self.assertEqual(names, {self.TOP + "/" + name for name in (
                "veltrane.rtq.deployment-provider.dll", "rtq-deploy.exe", "ftpdeploy.exe",
                "include/rtq/deployment_provider.h", "README.txt", "doc/rtq-deploy.1.txt", "doc/ftpdeploy.1.txt")
                + tuple(self.DOCUMENTS)})
            self.assertEqual(archive.read(self.TOP + "/include/rtq/deployment_provider.h"), read(HEADER, "rb"))
            readme = archive.read(self.TOP + "/README.txt").decode("ascii")
            self.assertIn(VERSION, readme)
            self.assertNotIn("\n", readme.replace("\r\n", ""), "README.txt has Windows line ends")
            for name in set(self.DOCUMENTS) | {"doc/rtq-deploy.1.txt", "doc/ftpdeploy.1.txt"}:
                self.assertIn(name.replace("/", "\\"), readme)
            for name, source in self.DOCUMENTS.items():
                text = read(os.path.join(REPOSITORY, source), "rb")
                self.assertEqual(archive.read(self.TOP + "/" + name), text.replace(b"\n", b"\r\n"), name)
            for page in ("rtq-deploy", "ftpdeploy"):
                text = archive.read(self.TOP + "/doc/%s.1.txt" % page).decode("ascii")
                self.assertNotIn("\n", text.replace("\r\n", ""), page)
                self.assertNotIn("\b", text, page)
                self.assertRegex(text, r"\r\nNAME\r\n +%s +- " % page)
                self.assertIn("\r\nEXIT STATUS\r\n", text)
                self.assertIn(VERSION, text)
            for name in ("veltrane.rtq.deployment-provider.dll", "rtq-deploy.exe", "ftpdeploy.exe"):
                data = archive.read(self.TOP + "/" + name)
                self.assertEqual(data[:2], b"MZ", name)
                header = int.from_bytes(data[0x3C:0x40], "little")
                self.assertEqual(data[header:header + 6], b"PE\0\0\x4c\x01", "%s is 32-bit x86" % name)

    def test_runs_a_deployment_under_wine(self):
        prefix = os.environ.get("WINEPREFIX", "")
        if not prefix or not os.path.isdir(os.path.join(prefix, "drive_c")):
            self.fail("no Wine prefix: source scripts/wine-env.sh first")
        drive = os.path.join(prefix, "drive_c")
        self.assertFalse(os.path.exists(os.path.join(drive, self.TOP)), "the Wine prefix is not fresh")
        with zipfile.ZipFile(self.zip) as archive:
            archive.extractall(drive)
        self.addCleanup(shutil.rmtree, os.path.join(drive, self.TOP), True)
        base = os.path.join(drive, "shop")
        shutil.copytree(EXAMPLE, base)
        self.addCleanup(shutil.rmtree, base, True)
        folder = tempfile.mkdtemp(prefix="rtq-zip-")
        self.addCleanup(shutil.rmtree, folder, True)
        server = ftpservers.Pyftpdlib(os.path.join(folder, "server"))
        self.addCleanup(server.stop)
        fill_in_example(base, server)

        # Started from elsewhere: the DLL and ftpdeploy.exe are found beside
        # rtq-deploy.exe.
        done = Run(["wine", "C:\\%s\\rtq-deploy.exe" % self.TOP, "C:\\shop\\", "Shop.Project"],
                   cwd=folder, timeout=180)
        self.assertEqual(done.code, 0, done)
        self.assertEqual(done.error, "rtq-deploy: deployment succeeded\n")
        self.assertTrue(done.output.startswith("Load platform file C:\\shop\\web.platform\r\n"), done)
        self.assertIn("ftpdeploy: published to %s /site" % server.host(), done.output)
        self.assertNotIn(ftpservers.PASSWORD, done.output)
        source = os.path.join(base, ".deploy", "default", "web.platform")
        for name in ("index.html", os.path.join("css", "site.css")):
            self.assertEqual(read(server.remote("site", name), "rb"), read(os.path.join(source, name), "rb"))
        self.assertFalse(os.path.exists(server.remote("site", "App_Data")))

        # The zip's Windows host, built as its README.txt says and put beside
        # the DLL, runs the same deployment again: nothing changed to send.
        top = os.path.join(drive, self.TOP)
        must(["i686-w64-mingw32-gcc", "-Wall", "-Wextra", "-Werror", "-I" + os.path.join(top, "include"),
              "-o", os.path.join(top, "host.exe"), os.path.join(top, "doc", "examples", "host", "host-win32.c")])
        done = Run(["wine", "C:\\%s\\host.exe" % self.TOP, "C:\\shop\\", "Shop.Project"], cwd=folder, timeout=180)
        self.assertEqual(done.code, 0, done)
        self.assertTrue(done.output.startswith("Load platform file C:\\shop\\web.platform\r\n"), done)
        self.assertIn("2 files unchanged on the server, not sent", done.output)
        self.assertNotIn(ftpservers.PASSWORD, done.output + done.error)


if __name__ == "__main__":
    unittest.main()
