#!/bin/sh
# Builds the widget tests with ThreadSanitizer (the main build uses
# AddressSanitizer, which cannot be combined with it) and runs the tests
# whose work crosses threads: the files view's thumbnail loader, with its
# rapid folder switches and a view freed in the middle of a decode.
# Usage: scripts/tsan-thumbnails.sh [build folder] [gtest filter]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-tsan}
filter=${2:-'ImageLoadingThread*:FolderFilesView*'}
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=OFF -DQS_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_C_FLAGS="-fsanitize=thread -O1" -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
ninja -C "$out" -j3 ui_widgets_tests
cd "$out"
TSAN_OPTIONS=halt_on_error=1 NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus \
    xvfb-run -a ./tests/ui_widgets_tests --gtest_filter="$filter"
