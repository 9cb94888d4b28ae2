#!/usr/bin/env bash
# Configures and builds the native tree in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DRTQ_WERROR=ON "$@"
cmake --build build -j"$(nproc)"
