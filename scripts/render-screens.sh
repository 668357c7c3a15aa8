#!/bin/sh
# Renders the README's pictures of the skinned forms (a message box, dialogs
# with caption buttons on the left and on the right, the file chooser, an
# advice balloon and a panel of the controls) with the real skin library
# under a private Xvfb display, into docs/screens/. The pictures are the
# painted back buffers of the tests in NamedSkinLookTest, which also check
# them.
# Usage: scripts/render-screens.sh [build folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-test"}
out="$root/docs/screens"
mkdir -p "$out"
QS_SCREENS_DIR="$out" NO_AT_BRIDGE=1 xvfb-run -a \
    "$build/tests/ui_widgets_tests" --gtest_filter='NamedSkinLookTest.*'
ls "$out"
