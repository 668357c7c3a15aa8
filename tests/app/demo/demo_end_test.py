#!/usr/bin/env python3
"""What scripts/demo.py tells when its launcher ends without having shown a
window: another copy holding the single-instance lock (a small process
holding the lock file stands in for it), or a launcher that fails at its
start; where it looks for the lock; and a copy that the launcher restarted
as which does not start in time, is ended by a signal at once, or cannot be
started at all.

  demo_end_test.py BUILD_DIR [unittest arguments]
"""
import contextlib
import io
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

BUILD = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
import demo  # noqa: E402

# Locks each file named on its command line as the launcher does (flock,
# exclusive; a name after "--optional" only when no other process holds
# it), says "ready" and the files it holds, and holds them until its
# standard input closes.
HOLDER = """
import fcntl, os, sys
fds, held, optional = [], [], False
for path in sys.argv[1:]:
    if path == "--optional":
        optional = True
        continue
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        if not optional:
            raise
        os.close(fd)
        continue
    fds.append(fd)
    held.append(path)
print("ready " + " ".join(held), flush=True)
sys.stdin.read()
"""


class HolderFixture(unittest.TestCase):
    """Holds lock files; has a folder of the test's own."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="demo-lock-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.holders = []
        self.addCleanup(self.release)

    def hold(self, paths, optional=()):
        """A process holding the files at paths locked, and those at
        optional that no other process holds; answers it and the files it
        holds."""
        holder = subprocess.Popen([sys.executable, "-c", HOLDER] + paths + ["--optional"] + list(optional),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.holders.append(holder)
        words = holder.stdout.readline().split()
        self.assertEqual(words[:1], ["ready"], "the lock is held elsewhere")
        return holder, words[1:]

    def release(self):
        for holder in self.holders:
            holder.stdin.close()
            holder.stdout.close()
            holder.wait(10)
        self.holders = []


class LockHolderTest(HolderFixture):
    """Lock files in the test's folder, as the runtime folder or as /tmp."""

    def test_the_holder_is_found_where_the_launcher_looks(self):
        # The launcher takes its lock in its runtime folder when that is an
        # absolute path to a folder of this user's that nobody else may
        # enter, else in /tmp; never in both.
        runtime, shared, tmp = (os.path.join(self.folder, leaf) for leaf in ("run", "shared", "tmp"))
        for path, mode in ((runtime, 0o700), (shared, 0o755), (tmp, 0o755)):
            os.makedirs(path)
            os.chmod(path, mode)
        in_runtime, in_shared = os.path.join(runtime, demo.LOCK_FILE), os.path.join(shared, demo.LOCK_FILE)
        in_tmp = os.path.join(tmp, demo.LOCK_FILE)
        cases = [
            # (environment, the files held, the files there but not held, the lock reported)
            ({"XDG_RUNTIME_DIR": runtime}, [in_runtime], [], in_runtime),
            ({"XDG_RUNTIME_DIR": runtime + "/"}, [in_runtime], [], in_runtime),
            ({"XDG_RUNTIME_DIR": runtime}, [in_tmp], [in_runtime], ""),
            ({"XDG_RUNTIME_DIR": runtime}, [], [in_runtime, in_tmp], ""),
            ({}, [in_tmp], [], in_tmp),
            ({}, [in_runtime], [], ""),
            # A runtime folder others may enter, one that is missing and a
            # relative one are not used: the lock is in /tmp.
            ({"XDG_RUNTIME_DIR": shared}, [in_tmp], [in_shared], in_tmp),
            ({"XDG_RUNTIME_DIR": shared}, [in_shared], [], ""),
            ({"XDG_RUNTIME_DIR": os.path.join(self.folder, "missing")}, [in_tmp], [], in_tmp),
            ({"XDG_RUNTIME_DIR": "run"}, [in_tmp], [], in_tmp),
        ]
        for env, held, idle, lock in cases:
            with self.subTest(env=env, held=held, idle=idle):
                for path in idle:
                    open(path, "w").close()
                try:
                    holder = self.hold(held)[0] if held else None
                    pids = [holder.pid] if holder and lock else []
                    self.assertEqual(demo.find_lock_holder(env, tmp), (lock, pids))
                finally:
                    self.release()
                    for path in (in_runtime, in_shared, in_tmp):
                        if os.path.exists(path):
                            os.remove(path)


class DemoFixture(HolderFixture):
    """The demo of the test build's program folder on its update line."""
    line = "main"

    def setUp(self):
        super().setUp()
        self.demo = demo.TDemo(BUILD, os.path.join(self.folder, "demo"), self.line)
        self.addCleanup(self.demo.teardown)
        self.demo.setup()

    def run_demo(self, env=None):
        """The demo run here up to the launcher's end: its status and what
        it printed."""
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = self.demo.run([], env)
        return status, output.getvalue()


class LauncherEndTest(DemoFixture):
    """The demo up to the launcher's end."""

    def test_another_copy_holding_the_lock_is_named_and_the_demo_fails(self):
        # Held in the runtime folder the demo gives the launcher, which the
        # launcher uses (the demo makes it the user's own, mode 0700).
        runtime_lock = demo.lock_path(self.demo.environment())
        self.assertEqual(runtime_lock, os.path.join(self.demo.home, "run", demo.LOCK_FILE))
        holder = self.hold([runtime_lock])[0]
        status, output = self.run_demo()
        self.assertNotEqual(status, 0, output)
        self.assertIn("another copy of the launcher already runs for this user: process %d (%s) holds its "
                      "single-instance lock %s." % (holder.pid, os.path.realpath(sys.executable), runtime_lock),
                      output)
        self.assertIn("or end it: kill %d" % holder.pid, output)
        self.assertNotIn("Start PID=", self.demo.log_text())

    def test_a_second_demo_of_a_running_ones_folder_leaves_it_whole(self):
        # The first demo's launcher holds the lock of the folder's runtime
        # folder; a second demo of the same folder neither clears the folder
        # nor starts anything of its own, and names the holder.
        runtime_lock = demo.lock_path(self.demo.environment())
        holder = self.hold([runtime_lock])[0]
        marker = os.path.join(self.demo.config_dir, "marker")
        open(marker, "w").close()
        second = demo.TDemo(BUILD, self.demo.root)
        with self.assertRaises(demo.TDemoRunning) as running:
            second.setup()
        self.assertEqual((running.exception.lock, running.exception.holders), (runtime_lock, [holder.pid]))
        self.assertTrue(os.path.exists(marker))
        self.assertEqual(second.reservations, [])

    def test_a_launcher_that_fails_at_its_start_shows_its_last_log_lines(self):
        # No display: the launcher logs why and ends with status 1.
        status, output = self.run_demo({"DISPLAY": ""})
        self.assertEqual(status, 1, output)
        self.assertIn("demo: the launcher (process %d) ended with status 1." % self.demo.launchers[0].pid, output)
        tail = output.split("the last lines of its log (%s/main.log):\n" % self.demo.config_dir.rstrip("/"), 1)
        self.assertEqual(len(tail), 2, output)
        finish = [line for line in self.demo.log_text().splitlines() if "Finish PID=" in line]
        self.assertEqual(len(finish), 1, self.demo.log_text())
        self.assertIn("  " + finish[0], tail[1])


class RestartEndTest(DemoFixture):
    """The demo on the beta update line, whose launcher updates and restarts
    before its browser starts."""
    line = "beta"

    def setUp(self):
        super().setUp()
        limit = demo.RESTART_START_LIMIT
        self.addCleanup(setattr, demo, "RESTART_START_LIMIT", limit)

    def test_a_restarted_copy_that_does_not_start_in_time_is_reported(self):
        # The new copy held back far longer than the demo's bound (made
        # short here) for its "Start PID=" line: the demo says so, ends with
        # a non-zero status, and its tear-down ends that copy.
        demo.RESTART_START_LIMIT = 3
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = self.demo.run([], {"QS_TEST_RESTART_HOLD": "60000"})
        started = self.demo.started_pids()
        self.assertEqual(len(started), 1, self.demo.log_text())
        self.assertIn("KespUpdate OK", self.demo.log_text())
        self.assertIn("Finish PID=%d" % started[0], self.demo.log_text())
        copies = self.demo.launcher_copies()
        self.assertEqual(len(copies), 1, output.getvalue())
        self.assertEqual(status, 1, output.getvalue())
        self.assertIn("demo: the launcher restarted as process %d." % copies[0], output.getvalue())
        self.assertIn('demo: the restarted launcher (process %d) did not start within 3 s: its log has no '
                      '"Start PID=%d" line. The demo ends it.' % (copies[0], copies[0]), output.getvalue())
        self.demo.teardown()
        self.assertFalse(demo.pid_alive(copies[0]))

    def test_a_restarted_copy_ended_by_a_signal_at_once_is_named_and_fails_the_demo(self):
        # demo.py run as a user runs it. The new copy kills itself first
        # thing (the test build's QS_TEST_RESTART_SIGNAL), and the old copy
        # ends only after it: the ended copy is still the demo's child to
        # collect, its signal is named and gives the demo's status as a
        # shell gives it.
        self.demo.release_ports()
        env = dict(os.environ, QS_TEST_RESTART_SIGNAL=str(int(signal.SIGKILL)))
        result = subprocess.run([sys.executable, os.path.join(demo.SOURCE, "scripts", "demo.py"), "--build", BUILD,
                                 "--root", self.demo.root, "--line", "beta"],
                                env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
        report = result.stdout + result.stderr
        started = self.demo.started_pids()
        self.assertEqual(len(started), 1, self.demo.log_text())
        self.assertIn("KespUpdate OK", self.demo.log_text())
        self.assertIn("Restart: %s/QuarrowShowcase, parameters: -skipselfupdate" % self.demo.prog,
                      self.demo.log_text())
        self.assertIn("Finish PID=%d" % started[0], self.demo.log_text())
        self.assertEqual(result.returncode, 128 + signal.SIGKILL, report)
        copy = re.search(r"demo: the launcher restarted as process (\d+)\.", result.stdout)
        self.assertTrue(copy, report)
        self.assertNotEqual(int(copy.group(1)), started[0])
        self.assertIn("demo: the launcher (process %s) was ended by signal 9 (SIGKILL)." % copy.group(1),
                      result.stdout)

    def test_a_restart_that_cannot_start_fails_the_demo_with_its_reason(self):
        # The program file made unexecutable once the first copy runs it,
        # as a broken update leaves it: that copy's restart cannot start,
        # it says why on standard error and ends with status 1, which the
        # demo reports with the log's last lines.
        program = os.path.join(self.demo.prog, "QuarrowShowcase")
        errors_path = os.path.join(self.folder, "stderr.txt")
        start = self.demo.start_launcher

        def start_then_break(args=(), env=None):
            with open(errors_path, "w") as errors:
                process = start(args, env, errors)
            os.chmod(program, 0o600)
            return process
        self.demo.start_launcher = start_then_break
        status, output = self.run_demo()
        with open(errors_path) as f:
            errors = f.read()
        first = self.demo.started_pids()
        self.assertEqual(len(first), 1, self.demo.log_text())
        self.assertEqual(status, 1, output + errors)
        self.assertIn("QuarrowShowcase: the restart of %s could not be started: " % program, errors)
        self.assertIn("Permission denied", errors)
        self.assertIn("demo: the launcher (process %d) ended with status 1." % first[0], output)
        self.assertIn("Restart: %s, parameters: -skipselfupdate" % program, output)
        self.assertNotIn("restarted as process", output)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
