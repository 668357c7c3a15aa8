#!/usr/bin/env bash
# Installs what is missing of what the launcher needs (scripts/install-deps.sh
# without options: no test tools, no benchmark peers), builds the launcher
# and runs its demo: the launcher on this machine alone, against a small
# platform on 127.0.0.1 (scripts/demo.py). The arguments go to the launcher;
# closing the launcher ends the demo. A launcher that did not run (another
# copy holds its lock) or failed makes the demo say why and end non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF -DQS_TEST_SEAMS=OFF
cmake --build build
exec python3 scripts/demo.py --build build -- "$@"
