#!/bin/sh
# Runs, under ThreadSanitizer, the browser-layer tests whose work crosses
# threads: the resource loader served while the main thread adds to it, the
# message pump, the element's page commands, and the element's frames and
# main-thread work arriving from the browser's threads (ChromeControlTest,
# ChromeControlThreadTest).
# Usage: scripts/tsan-browser.sh [build folder] [gtest filter]
set -eu
filter=${2:-'ChromeResourceLoader*:ChromeMessagePump*:ChromeControlCommands*:ChromeControlPage*:*ChromeControlTest*:*ChromeControlThreadTest*'}
exec "$(dirname "$0")/tsan-tests.sh" browser_tests "$filter" "${1:-}"
