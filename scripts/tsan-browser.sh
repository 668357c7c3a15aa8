#!/bin/sh
# Builds the browser-layer tests with ThreadSanitizer (the main build uses
# AddressSanitizer, which cannot be combined with it) and runs the tests
# whose work crosses threads: the resource loader served while the main
# thread adds to it, the message pump, and the element's page commands.
# Usage: scripts/tsan-browser.sh [build folder] [gtest filter]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-tsan}
filter=${2:-'ChromeResourceLoader*:ChromeMessagePump*:ChromeControlCommands*:ChromeControlPage*'}
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=OFF -DQS_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_C_FLAGS="-fsanitize=thread -O1" -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
ninja -C "$out" -j3 browser_tests
cd "$out"
TSAN_OPTIONS=halt_on_error=1 NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus \
    xvfb-run -a ./tests/browser_tests --gtest_filter="$filter"
