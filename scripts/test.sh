#!/usr/bin/env bash
# Installs what is missing (the run command's packages and the tests'),
# checks the formatting of our sources, that their includes follow the layer
# order of README.md and that the run command's package list covers what
# the program's CMake files ask for, builds the program and
# its tests with warnings as errors, AddressSanitizer and
# UndefinedBehaviorSanitizer (not the benchmarks: no test runs them; they are
# built in Release to be measured, README.md), and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
./scripts/install-deps.sh --tests
./scripts/check-format.sh
./scripts/check-layers.py
./scripts/check-package-lists.py
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=ON \
  -DQS_WARNINGS_AS_ERRORS=ON -DQS_BUILD_TESTS=ON -DQS_BUILD_BENCH=OFF -DQS_TEST_SEAMS=ON
# The build's wall time and the CPU time of all its compiler and linker runs.
TIMEFORMAT='build: %0R s wall time, %0U s user + %0S s system CPU time'
time cmake --build build-test
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
# Tests that need a display get one from Xvfb (-noreset: a server that resets
# when its last client leaves drops the connections of test programs starting
# at that moment), and a private D-Bus session.
# An entry that fails is run once more (its first failure stays in the log):
# a few GUI and process tests still fail now and then under full parallel
# load, and LeakSanitizer's tracer itself sometimes crashes at a program's
# exit; both are listed in README.md.
(cd build-test && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- ctest --output-on-failure -j "$(nproc)" \
  --repeat until-pass:2) || status=$?
echo "test command: $(( $(date +%s) - start )) s wall time"
exit "$status"
