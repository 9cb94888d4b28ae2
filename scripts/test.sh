#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test ftp
# ProFTPD and Pure-FTPd, unpacked beside vsftpd for the ftpdeploy tests.
bash scripts/install-ftpservers.sh
# With the tests whatever an earlier configure (scripts/sample.sh) cached.
bash scripts/build.sh -DRTQ_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"
# The Windows library: cross-built, its tests run under Wine.
bash scripts/test-win32.sh
# The install, the Debian package and the Windows zip, as users meet them.
bash scripts/test-packaging.sh
# Sanitizers, the concurrency tests under TSan and bounded fuzzing.
bash scripts/test-hardening.sh
