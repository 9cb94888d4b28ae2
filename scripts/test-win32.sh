#!/usr/bin/env bash
# Builds the 32-bit Windows tree and runs its tests under Wine, in a Wine
# prefix made for this run alone. Fails (never skips) when the cross
# compiler or Wine cannot be installed. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-win32.sh
# By default a WoW64 prefix, with both registry views (RTQ_WINEARCH=win32
# for a 32-bit one).
if [ "${RTQ_WINEARCH:-win64}" = win64 ]; then bash scripts/install-deps.sh wine64; fi
# pyftpdlib and OpenSSH's sshd, the servers of the FTP and SFTP tests.
bash scripts/install-deps.sh ftp
. scripts/wine-env.sh
trap rtq_wine_cleanup EXIT
ctest --test-dir build-win32 --output-on-failure --no-tests=error -j"$(nproc)" "$@"
