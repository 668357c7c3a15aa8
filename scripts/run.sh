#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF
cmake --build build
# The browser stand-in shows real pages through its WebKitGTK backend.
exec env CEFSTUB_BACKEND=webkit ./build/bin/QuarrowShowcase "$@"
