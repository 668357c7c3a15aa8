#!/bin/sh
# Runs, under ThreadSanitizer, the bridge tests whose work crosses threads:
# the ping controller's thread with its table, notify events and stop; the
# local web service's workers, queue and replies (the parallel sockets and
# tunnels among them); the detector bridge's origin checks and refusal
# statistics from the workers; the statistics sender's queue fed from several
# threads while it flushes.
# Usage: scripts/tsan-bridges.sh [build folder] [gtest filter]
set -eu
filter=${2:-'PingController*:LocalWebServer*:LocalServiceLoad*:DetectorBridge*:StatRootTest.*'}
exec "$(dirname "$0")/tsan-tests.sh" bridges_tests "$filter" "${1:-}"
