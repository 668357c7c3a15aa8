#!/bin/sh
# Builds the browser-library stand-in and its host test with ThreadSanitizer
# (the main build uses AddressSanitizer, which cannot be combined with it)
# and runs the test. Usage: scripts/tsan-cef-standin.sh [build folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-tsan-cef}
mkdir -p "$out"
cd "$root"
g++ -std=c++20 -g -O1 -fsanitize=thread -fPIC -shared -fvisibility=hidden -I. platform/cef/*.cpp \
    -Wl,--version-script=platform/cef/exports.map -Wl,-Bsymbolic -o "$out/libcef.so"
g++ -std=c++20 -g -O1 -fsanitize=thread -I. -DQS_CEF_STANDIN_PATH="\"$out/libcef.so\"" \
    tests/platform/cef/*.cpp -lgtest -lgtest_main -o "$out/cef_standin_tests"
TSAN_OPTIONS=halt_on_error=1 "$out/cef_standin_tests"
