#!/usr/bin/env bash
# Installs what is missing, builds, and publishes the example project to an
# FTP server that it starts on loopback for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build ftp
# A first configure leaves the tests out (no GoogleTest needed); a tree that
# scripts/test.sh configured keeps them.
if [ -f build/CMakeCache.txt ]; then
    bash scripts/build.sh
else
    bash scripts/build.sh -DRTQ_BUILD_TESTS=OFF
fi
exec /usr/bin/python3 scripts/sample.py
