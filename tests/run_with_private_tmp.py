#!/usr/bin/env python3
"""Runs a test command with a temporary folder of its own, so that the
folders its Python tests make with tempfile (and what its children put in
$TMPDIR) land under the build folder, never in the machine's temporary
folder.

  run_with_private_tmp.py ROOT -- COMMAND [ARGUMENTS]

TMPDIR, TMP and TEMP point at ROOT/<this runner's process id>, made for the
command and removed with all that is in it when the command ends, also when
the runner is stopped by a signal it can catch (SIGTERM, SIGINT, SIGHUP:
the command gets the signal as well and is waited for). A runner killed
outright leaves its folder under ROOT; the next runner removes the folders
of runners that no longer run. The answer is the command's exit status
(128 + the signal's number when a signal ended it).
"""
import os
import shutil
import signal
import subprocess
import sys

SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def main(argv):
    if len(argv) < 4 or argv[2] != "--":
        sys.stderr.write(__doc__)
        return 2
    root, command = os.path.abspath(argv[1]), argv[3:]
    os.makedirs(root, exist_ok=True)
    for name in os.listdir(root):
        if name.isdigit() and int(name) != os.getpid() and not running(int(name)):
            shutil.rmtree(os.path.join(root, name), ignore_errors=True)
    folder = os.path.join(root, str(os.getpid()))
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder, 0o700)
    try:
        stopped = []
        # Until the command runs, a signal only marks the runner stopped.
        for number in SIGNALS:
            signal.signal(number, lambda number, _: stopped.append(number))
        child = subprocess.Popen(command, env=dict(os.environ, TMPDIR=folder, TMP=folder, TEMP=folder))
        for number in SIGNALS:
            signal.signal(number, lambda number, _: child.send_signal(number))
        for number in stopped:
            child.send_signal(number)
        status = child.wait()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
