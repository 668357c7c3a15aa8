#!/bin/sh
# Runs, under ThreadSanitizer, the bridge tests whose work crosses threads:
# the ping controller's thread with its table, notify events and stop.
# Usage: scripts/tsan-bridges.sh [build folder] [gtest filter]
set -eu
filter=${2:-'PingController*'}
exec "$(dirname "$0")/tsan-tests.sh" bridges_tests "$filter" "${1:-}"
