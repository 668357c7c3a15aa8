#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF -DQS_TEST_SEAMS=OFF
cmake --build build
# The browser stand-in shows real pages through its WebKitGTK backend; the
# launcher's own page script (qw.js on the platform domains) is served by the
# launcher itself to every page that includes it.
served="http://orvel.invalid/js/qw.js;https://orvel.invalid/js/qw.js"
served="$served;http://solvane.invalid/js/qw.js;https://solvane.invalid/js/qw.js"
exec env CEFSTUB_BACKEND=webkit CEFSTUB_WEBKIT_SERVED="${CEFSTUB_WEBKIT_SERVED:-$served}" \
  ./build/bin/QuarrowShowcase "$@"
