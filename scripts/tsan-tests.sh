#!/bin/sh
# Builds one test program with ThreadSanitizer (the main build uses
# AddressSanitizer, which cannot be combined with it) and runs the tests the
# filter picks. Shared by the tsan-*.sh scripts that name the tests of one
# layer whose work crosses threads.
# Usage: scripts/tsan-tests.sh <test target> <gtest filter> [build folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
filter=$2
out=${3:-$root/build-tsan}
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=OFF -DQS_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_C_FLAGS="-fsanitize=thread -O1" -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
ninja -C "$out" -j3 "$target"
cd "$out"
TSAN_OPTIONS=halt_on_error=1 NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus \
    xvfb-run -a "./tests/$target" --gtest_filter="$filter"
