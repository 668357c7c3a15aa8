#!/bin/sh
# Runs, under ThreadSanitizer, the widget tests whose work crosses threads:
# the files view's thumbnail loader, with its rapid folder switches and a
# view freed in the middle of a decode.
# Usage: scripts/tsan-thumbnails.sh [build folder] [gtest filter]
set -eu
filter=${2:-'ImageLoadingThread*:FolderFilesView*'}
exec "$(dirname "$0")/tsan-tests.sh" ui_widgets_tests "$filter" "${1:-}"
