#!/bin/sh
# Renders the README's pictures with the real skin library under a private
# Xvfb display, into docs/screens/: the skinned forms (a message box,
# dialogs with caption buttons on the left and on the right, the file
# chooser, an advice balloon and a panel of the controls), the painted back
# buffers of the tests in NamedSkinLookTest, which also check them; and the
# launcher's own windows with the demo's data (the login window over its
# login page and while it signs in, the main window on the home page and on
# a game's page with its panel and the plan's gauge, the settings panel, the
# region menu with ping icons, the server dialog, the about box and the
# search popup with a result), painted by the tests below without the
# browser library (a page's area is empty), which otherwise compare each
# window with its file here. The file chooser shows a private temporary
# folder.
# Usage: scripts/render-screens.sh [build folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-test"}
out="$root/docs/screens"
mkdir -p "$out"
launcher_screens='LauncherScreensTest.*:GameChoiceRowTest.TheRegionMenuShowsPingsAndTheBestPingBadge'
launcher_screens="$launcher_screens:SelectFormsTest.TheServerDialogShowsLoadsAndTheRecommendedServer"
launcher_screens="$launcher_screens:SearchFormTest.AFoundGameShowsAsARowUnderTheQuery"
QS_SCREENS_DIR="$out" NO_AT_BRIDGE=1 xvfb-run -a \
    "$build/tests/ui_widgets_tests" --gtest_filter='NamedSkinLookTest.*'
QS_SCREENS_DIR="$out" NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus xvfb-run -a \
    -s "-screen 0 1280x1024x24 -noreset" "$build/tests/app_tests" \
    --gtest_filter="$launcher_screens"
ls "$out"
