"""scripts/install-deps.sh with stand-ins for dpkg-query, dpkg, apt-get and
sudo on PATH: on a machine with amd64 and i386, where dpkg-query asked for a
bare name answers once for each architecture, nothing installed is installed
again, and apt waits for its locks."""
import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      "scripts", "install-deps.sh")

# Every package is installed for both architectures, except those of
# STUB_MISSING; packages named ...-all are of architecture all and answer
# only to the bare name.
DPKG_QUERY = r"""#!/bin/bash
name=${@: -1}
bare=${name%%:*}
for missing in $STUB_MISSING; do [ "$bare" = "$missing" ] && exit 1; done
if [ "$name" != "$bare" ]; then
    [[ $bare == *-all ]] && exit 1
    printf 'install ok installed'
elif [[ $bare == *-all ]]; then
    printf 'install ok installed'
else
    printf 'install ok installedinstall ok installed'
fi
"""
DPKG = r"""#!/bin/bash
case "$1" in
    --print-architecture) echo amd64 ;;
    --print-foreign-architectures) echo i386 ;;
    *) echo "dpkg $*" >> "$STUB_LOG" ;;
esac
"""
APT_GET = r"""#!/bin/bash
echo "apt-get $*" >> "$STUB_LOG"
"""
SUDO = r"""#!/bin/bash
exec "$@"
"""


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="install-deps-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.bin = os.path.join(self.folder, "bin")
        os.makedirs(self.bin)
        for name, text in (("dpkg-query", DPKG_QUERY), ("dpkg", DPKG), ("apt-get", APT_GET),
                           ("sudo", SUDO)):
            path = os.path.join(self.bin, name)
            with open(path, "w") as stream:
                stream.write(text)
            os.chmod(path, 0o755)
        self.log = os.path.join(self.folder, "calls.log")

    def run_script(self, *groups, missing=""):
        environment = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                           STUB_LOG=self.log, STUB_MISSING=missing)
        done = subprocess.run(["bash", SCRIPT] + list(groups), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              env=environment, timeout=60)
        calls = open(self.log).read().splitlines() if os.path.exists(self.log) else []
        return done.returncode, done.stdout.decode(), calls

    def test_what_both_architectures_have_is_not_installed_again(self):
        code, output, calls = self.run_script("build", "test", "ftp", "wine64", "package")
        self.assertEqual(code, 0, output)
        self.assertEqual(calls, [], "apt-get ran though everything is installed")

    def test_a_missing_package_is_installed_with_apt_waiting_for_its_lock(self):
        code, output, calls = self.run_script("ftp", "wine", missing="lftp")
        self.assertEqual(code, 0, output)
        self.assertEqual(len(calls), 2, calls)
        self.assertTrue(calls[0].startswith("apt-get -o DPkg::Lock::Timeout="), calls)
        self.assertIn(" update", calls[0])
        self.assertTrue(calls[1].startswith("apt-get -o DPkg::Lock::Timeout="), calls)
        self.assertTrue(calls[1].endswith("install -y -q --no-install-recommends lftp"), calls)


if __name__ == "__main__":
    unittest.main()
