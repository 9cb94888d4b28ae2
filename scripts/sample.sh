#!/usr/bin/env bash
# Installs what is missing, builds, and publishes the example project to an
# FTP server that it starts on loopback for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build ftp
bash scripts/build.sh -DRTQ_BUILD_TESTS=OFF
exec /usr/bin/python3 scripts/sample.py
