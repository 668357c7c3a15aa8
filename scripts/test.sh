#!/usr/bin/env bash
# Installs what is missing (the run command's packages and the tests'),
# checks the formatting of our sources, that their includes follow the layer
# order of README.md and that the run command's package list covers what
# the program's CMake files ask for, builds the program and
# its tests with warnings as errors, AddressSanitizer and
# UndefinedBehaviorSanitizer, each target's sources in unity batches
# (build-test/), compiles what ships as the run
# command builds it (RelWithDebInfo, no test seams) with every benchmark
# beside it, warnings as errors, in build-ship/ (nothing of it runs: the
# benchmarks are measured in Release builds of their own, README.md), runs
# all tests and names the entries that passed only at their retry.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
./scripts/install-deps.sh --tests
./scripts/check-format.sh
./scripts/check-layers.py
./scripts/check-package-lists.py
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=ON \
  -DQS_WARNINGS_AS_ERRORS=ON -DQS_BUILD_TESTS=ON -DQS_BUILD_BENCH=OFF -DQS_TEST_SEAMS=ON -DQS_UNITY_BUILD=ON
# The build's wall time and the CPU time of all its compiler and linker runs.
TIMEFORMAT='build: %0R s wall time, %0U s user + %0S s system CPU time'
time cmake --build build-test
# What ships: the program, its libraries, the update library and packer and
# the stand-ins as scripts/run.sh configures them, and every benchmark but
# those bench/CMakeLists.txt leaves out of this check by name. Nothing of it
# runs, so it goes without the debug information (RelWithDebInfo's -O2 and
# NDEBUG, whose warnings are those of the run command's build).
cmake -S . -B build-ship -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_BUILD_TESTS=OFF -DQS_TEST_SEAMS=OFF \
  -DQS_BUILD_BENCH=ON -DQS_BENCH_CHECK=ON -DQS_WARNINGS_AS_ERRORS=ON \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
TIMEFORMAT='build of what ships: %0R s wall time, %0U s user + %0S s system CPU time'
time cmake --build build-ship
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
# Tests that need a display get one from Xvfb (-noreset: a server that resets
# when its last client leaves drops the connections of test programs starting
# at that moment), and a private D-Bus session.
# An entry that fails is run once more (its first failure stays in the log):
# LeakSanitizer's tracer itself sometimes crashes at a program's exit. After
# ctest's summary the entries that needed their retry are named with what
# failed them; one whose cause tests/known-retries.txt does not list fails
# the run. The log keeps the start and the end of a long output (GoogleTest's
# list of failed tests), which that check reads.
# The session's services that D-Bus starts (the accessibility bus, dconf)
# keep their sockets and files in a runtime folder of the run's own instead
# of the home; each test process has a private folder of its own besides.
session_run=$(mktemp -d)
trap 'rm -rf "$session_run"' EXIT
(cd build-test && XDG_RUNTIME_DIR="$session_run" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- ctest --output-on-failure -j "$(nproc)" \
  --repeat until-pass:2 --test-output-size-failed 1048576 --test-output-truncation middle) || status=$?
./scripts/check-retries.py build-test/Testing/Temporary/LastTest.log tests/known-retries.txt || status=1
echo "test command: $(( $(date +%s) - start )) s wall time"
exit "$status"
