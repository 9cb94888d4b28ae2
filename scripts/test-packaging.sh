#!/usr/bin/env bash
# The packages as their users meet them (packaging/tests/test_packaging.py):
# an install into a fresh prefix with hosts built against it, the Debian
# package installed with dpkg and removed again (as root), and the Windows
# zip run under Wine. Builds what is not built yet; arguments go to unittest
# (e.g. test_packaging.WindowsZip).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
wine_group=wine64
[ "${RTQ_WINEARCH:-win64}" = win64 ] || wine_group=wine
bash scripts/install-deps.sh build test ftp package "$wine_group"

# The stand-in tool is one of the test programs.
bash scripts/build.sh -DRTQ_BUILD_TESTS=ON
# cpack builds all of a tree before it packs it (done already after
# test-win32.sh).
if [ -f build-win32/CMakeCache.txt ]; then
    cmake --build build-win32 -j"$(nproc)"
else
    bash scripts/build-win32.sh
fi

. scripts/wine-env.sh
trap rtq_wine_cleanup EXIT
cd packaging/tests
PYTHONDONTWRITEBYTECODE=1 RTQ_BUILD="$root/build" RTQ_WIN32_BUILD="$root/build-win32" \
    /usr/bin/python3 -m unittest -v "${@:-test_packaging}"
