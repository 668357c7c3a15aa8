#!/bin/sh
# Builds the test programs of the lower layers with ThreadSanitizer (the main
# build uses AddressSanitizer, which cannot be combined with it) and runs them
# whole through ctest, which starts the network tests' local server: the base
# library (threads, thread events, timers, containers, the log), the network
# layer (HTTP client and server, WebSockets, InterCom), the services, the game
# model and the update library. A program with a report exits non-zero, so
# its shard fails. The programs run about 18 minutes one after another (the
# update library 8.5, base 5.5) and the first build takes some 25 minutes on
# 3 cores, hence not in the test command.
#
# Left out: the test cases that cancel a worker (ThreadsTest's and the
# local server's; those run in a child process, where the same holds). The end of a
# cancelled thread is awaited with pthread_clockjoin_np, which this
# ThreadSanitizer does not intercept; it never learns that the thread ended
# and stops the program ("dup thread with used id") once the threads library
# hands the same id to a new thread.
# Usage: scripts/tsan-layers.sh [build folder] [ctest -R regex]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-tsan}
programs=${2:-'^(base|net|services|games|updatelib)_tests\.'}
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=OFF -DQS_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_C_FLAGS="-fsanitize=thread -O1" -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
ninja -C "$out" -j3 base_tests net_tests services_tests games_tests updatelib_tests
cd "$out"
killed='ThreadsTest.WorkerIgnoringTerminationIsCancelledAfterDestroyTimeout'
killed="$killed:ThreadsTest.BusyWorkerIsAbandonedAndLeakedWhenTheKillCannotEndIt"
killed="$killed:ThreadsTest.ThreadNeverStartedIsKilledAfterTheTimeoutWithoutExecute"
killed="$killed:ThreadsTest.OwnerWaitsWhileItsWorkerStopsWorkersOfItsOwn:Places/ThreadKillTest.*"
killed="$killed:HttpServerTest.WorkerOutlastingItsStopIsKilledAndTheProcessGoesOn"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-layers.supp" GTEST_FILTER="-$killed" \
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" dbus-run-session -- \
    ctest -j 3 --output-on-failure -R "$programs"
