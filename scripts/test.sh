#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test ftp
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The Windows library: cross-built, its tests run under Wine.
bash scripts/test-win32.sh
# The install, the Debian package and the Windows zip, as users meet them.
bash scripts/test-packaging.sh
# Sanitizers, the concurrency tests under TSan and bounded fuzzing.
bash scripts/test-hardening.sh
