#!/usr/bin/env python3
"""Runs the launcher of a build against a small platform on 127.0.0.1.

  scripts/demo.py [--build DIR] [--root DIR] [--line beta] [--slow-pages S] [-- LAUNCHER ARGUMENTS...]

Sets up, under ROOT (default: DIR/demo, DIR default: build):
  server/  the test server (tests/net/server/fake_http_server.py) in its demo
           scenario, with its throw-away authority ca.pem, requests.log and
           the update sites (written by DIR/bin/mendra-pack)
  prog/    a copy of the program folder DIR/bin/ (the program, its
           libraries, Chrome/ and DiduvIdovIzudi/)
  home/    the private HOME with its XDG folders; main.ini (mode 0600) in the
           configuration folder the launcher derives for prog/, whose
           [RewriteUrls] send the platform's page addresses to the server's
           HTTP listener and every platform host to its HTTPS listener;
           with --line beta the launcher starts on the beta update line,
           whose site patches the program folder's DemoData/
With --slow-pages S every page comes slowly: its head at once, its body S
seconds later (the server's faults.json rule "drip:S" for /demo/page/), to
see what the windows show while a page loads. Then it starts the launcher
(with the WebKitGTK backend of the browser stand-in)
and waits until it ends, following its restarts: the launcher starts its
restart as a process of its own, which the demo, the subreaper of what it
starts, gets as its child; a copy of the launcher that carries the demo's
mark and still runs when the copy before it has ended is waited for in
turn, and one that has ended already (killed or crashed at its start, while
the copy before it was still ending) is collected as the child it still is.
The demo's exit status is the last copy's: a copy ended by a signal gives
128 + the signal's number, as shells do, and the demo says which signal. A
restarted copy that has not logged its "Start PID=" line within 60 s makes
the demo say so and end with a non-zero status. On the way out it stops
every process it started (the server, the launcher and whatever those
left), each by its process id, and the demo's folders stay for a look.

A launcher that ends without having taken the single-instance lock (so
without a window) or with a non-zero status makes the demo say why and end
with a non-zero status: when another copy of the launcher holds the lock
for this user, which process it is and what to do; otherwise the last
lines of the launcher's log. A launcher whose restart could not be started
ends with status 1, the reason on its standard error (the demo's), and its
log's last lines name the restart it tried.

As a module (the click-through tests use it): TDemo.
"""
import argparse
import ctypes
import fcntl
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER_DIR = os.path.join(SOURCE, "tests", "net", "server")
PRODUCT = "QuarrowShowcase"
DOMAIN = "orvel.invalid"
# Page addresses the browser shows: to the HTTP listener (WebKit would not
# trust the throw-away authority). None is an address libcurl fetches.
# Each prefix is longer than its host's service rule below: the two are
# distinct keys of [RewriteUrls], the page rule coming first.
PAGE_PREFIXES = [
    ("https://api.%s/quarrow/login/" % DOMAIN, "login/"),
    ("https://api.%s/quarrow/migrate/" % DOMAIN, "migrate/"),
    ("https://cloud.%s/mac" % DOMAIN, "cloud/mac"),
    ("https://cloud.%s/launch" % DOMAIN, "cloud/launch"),
    # The store's game pages: on the domain itself in production, on the
    # store and catalogue hosts in the other work modes.
    ("https://%s/quarrow/" % DOMAIN, "store/quarrow/"),
    ("https://store.%s/quarrow/" % DOMAIN, "store/quarrow/"),
    ("https://catalogue.%s/quarrow/" % DOMAIN, "store/quarrow/"),
    # The top-up page, on the domain itself.
    ("https://%s/services/" % DOMAIN, "services/"),
]
# Hosts libcurl reaches (web services, statistics, updates): to the HTTPS
# listener, each under /demo/<label>/.
SERVICE_HOSTS = ["authdl", "auth", "oauth-ext", "oauth", "api", "stat", "sl", "update", "static", "click",
                 "account", "docs", "support", "store", "catalogue", "cloud"]
# The launcher's own page script on the platform domains.
SERVED_SCRIPTS = ["http://orvel.invalid/js/qw.js", "https://orvel.invalid/js/qw.js",
                  "http://solvane.invalid/js/qw.js", "https://solvane.invalid/js/qw.js"]
# Data files of the program folder that the beta line's patch changes (and
# adds).
DATA_FOLDER = "DemoData"
DATA_OLD = {"notes.txt": "Demo notes, version 1.\n"}
DATA_NEW = {"notes.txt": "Demo notes, version 2 (beta).\n", "added.txt": "Added by the beta update.\n"}
# Marks every process of the demo (children inherit it).
MARK = "QS_DEMO_ROOT"
# The launcher's single-instance lock: a file locked with flock, named after
# the user and the program, in the user's runtime folder or in /tmp.
LOCK_FILE = ".X-%d-%s-lock" % (os.getuid(), PRODUCT)
# How many of the log's last lines a launcher that ended early shows.
LOG_TAIL = 15
# How long a copy of the launcher that a restart started may take to log
# its "Start PID=" line (s): it does so late in its start, after its
# libraries are bound, its application object is made and the
# single-instance lock is taken (with its tries), which on a busy machine
# takes seconds.
RESTART_START_LIMIT = 60
# prctl's option that makes the calling process the subreaper of its
# descendants (<linux/prctl.h>).
PR_SET_CHILD_SUBREAPER = 36
# How much of a program's name the system keeps as a process's name (the
# command name of /proc/PID/stat, all an ended process shows of itself).
COMMAND_NAME_LENGTH = 15


def reserve_port():
    """A socket bound to a free port of 127.0.0.1 that does not listen. While
    it is open the port stays the demo's: a connection to it is refused as
    to a closed port, no other bind takes it (not even one to port 0) and no
    outgoing connection gets it as its own port; the test server, binding
    with SO_REUSEADDR, listens on it beside the reservation, again after a
    restart. A port merely found free would be free for every other program
    too until the server binds it, which may be much later (a launcher
    started without the server)."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    return s


def install_kind(program_dir, install_path):
    """TConfig::InstallKindOf: "Local" for the install folder, else the MD5
    of the folder's lower-case UTF-16LE text, as upper-case hexadecimal."""
    if program_dir == install_path:
        return "Local"
    if program_dir in ("/usr/lib/%s/" % PRODUCT, "/usr/bin/"):
        return "Global"
    return hashlib.md5(program_dir.lower().encode("utf-16-le")).hexdigest().upper()


def write_tree(folder, files):
    for name, text in files.items():
        path = os.path.join(folder, DATA_FOLDER, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class TDemo:
    def __init__(self, build, root=None, line="main", main_keys=()):
        self.build = os.path.abspath(build)
        self.bin = os.path.join(self.build, "bin")
        self.root = os.path.abspath(root or os.path.join(self.build, "demo"))
        self.server_dir = os.path.join(self.root, "server")
        self.prog = os.path.join(self.root, "prog")
        self.home = os.path.join(self.root, "home")
        self.http_port = 0
        self.https_port = 0
        # The sockets that keep the two ports (reserve_port), open from
        # set-up to tear-down.
        self.reservations = []
        self.server = None
        # Seconds each page's body waits (--slow-pages); 0: none.
        self.slow_pages = 0
        self.launchers = []
        # The copies of the launcher collected as ended children
        # (ended_copies): process id → exit status, and → start.
        self.copy_ends = {}
        self.copy_starts = {}
        self.config_dir = ""
        self.line = line
        # Further "Key=value" lines of main.ini's [Main] section.
        self.main_keys = list(main_keys)

    # ---- set-up ----

    def setup(self):
        """Everything but the processes: folders, certificates, sites, main.ini."""
        for leaf in ("QuarrowShowcase", "libmendra.so", "libcanvora.so", "mendra-pack"):
            if not os.path.exists(os.path.join(self.bin, leaf)):
                raise RuntimeError("the build has no bin/%s" % leaf)
        # A demo of this folder that still runs keeps its folder: its
        # launcher holds the lock in the folder's runtime folder.
        lock = os.path.join(self.home, "run", LOCK_FILE)
        if lock_is_held(lock):
            raise TDemoRunning(lock, processes_with_open(lock))
        if os.path.exists(self.root):
            shutil.rmtree(self.root)
        os.makedirs(self.server_dir)
        sys.path.insert(0, SERVER_DIR)
        import fake_http_server
        fake_http_server.make_certificates(self.server_dir)
        self.release_ports()
        self.reservations = [reserve_port(), reserve_port()]
        self.http_port, self.https_port = (r.getsockname()[1] for r in self.reservations)
        self.copy_program()
        self.write_sites()
        self.make_home()
        self.write_main_ini()
        if self.slow_pages:
            with open(os.path.join(self.server_dir, "faults.json"), "w") as f:
                json.dump([{"match": " /demo/page/", "fault": "drip:%g" % self.slow_pages}], f)

    def copy_program(self):
        os.makedirs(self.prog)
        # The drawing library's trial programs go beside it.
        for leaf in ("QuarrowShowcase", "libmendra.so", "libcanvora.so", "canvora-skottie-trial",
                     "canvora-picture-trial"):
            shutil.copy2(os.path.join(self.bin, leaf), os.path.join(self.prog, leaf))
        for folder in ("Chrome", "DiduvIdovIzudi"):
            if os.path.isdir(os.path.join(self.bin, folder)):
                shutil.copytree(os.path.join(self.bin, folder), os.path.join(self.prog, folder))
        write_tree(self.prog, DATA_OLD)

    def write_sites(self):
        """The update sites: none on the main line, one patch on beta."""
        pack = os.path.join(self.bin, "mendra-pack")
        sites = os.path.join(self.server_dir, "sites")
        main, beta = os.path.join(sites, "main"), os.path.join(sites, "beta")
        os.makedirs(main)
        trees = os.path.join(self.root, "trees")
        write_tree(os.path.join(trees, "old"), DATA_OLD)
        write_tree(os.path.join(trees, "new"), DATA_NEW)
        quiet = {"stdout": subprocess.DEVNULL, "check": True}
        subprocess.run([pack, "desc", os.path.join(main, "description.txt"), "1", "5"], **quiet)
        base = "https://127.0.0.1:%d/demo/update/site/beta/" % self.https_port
        subprocess.run([pack, "site", os.path.join(trees, "old"), os.path.join(trees, "new"), beta,
                        "--base-url", base, "--version", "1.5"], **quiet)

    def make_home(self):
        for sub in (".config", ".cache", ".local/share", "run"):
            os.makedirs(os.path.join(self.home, sub), mode=0o700, exist_ok=True)
        os.chmod(os.path.join(self.home, "run"), 0o700)
        program = os.path.realpath(self.prog) + "/"
        install = os.path.join(self.home, ".local/share", PRODUCT) + "/"
        self.config_dir = os.path.join(self.home, ".config", PRODUCT, install_kind(program, install)) + "/"
        os.makedirs(self.config_dir, mode=0o700)

    def rewrite_rules(self):
        page = "http://127.0.0.1:%d/demo/page/" % self.http_port
        rules = [(prefix, page + target) for prefix, target in PAGE_PREFIXES]
        for label in SERVICE_HOSTS:
            rules.append(("https://%s.%s/" % (label, DOMAIN),
                          "https://127.0.0.1:%d/demo/%s/" % (self.https_port, label)))
        return rules

    def write_main_ini(self):
        rules = self.rewrite_rules()
        # A settings file keeps one value per key: a prefix given twice
        # would lose one of its rules.
        prefixes = [prefix for prefix, _ in rules]
        if len(set(prefixes)) != len(prefixes):
            raise RuntimeError("a [RewriteUrls] prefix is given twice")
        text = "[RewriteUrls]\r\n" + "".join("%s=%s\r\n" % rule for rule in rules)
        main = (["KespLine=1"] if self.line == "beta" else []) + self.main_keys
        if main:
            text += "[Main]\r\n" + "".join(line + "\r\n" for line in main)
        path = os.path.join(self.config_dir, "main.ini")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))

    def environment(self, extra=None):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            "CURL_CA_BUNDLE": os.path.join(self.server_dir, "ca.pem"),
            "CEFSTUB_BACKEND": "webkit",
            "CEFSTUB_WEBKIT_SERVED": ";".join(SERVED_SCRIPTS),
            MARK: self.root,
        })
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra or {})
        return env

    # ---- processes ----

    def start_server(self):
        """The test server in its demo scenario on the demo's two ports."""
        for name in ("http.port", "https.port", "gate.port", "pid"):
            try:
                os.remove(os.path.join(self.server_dir, name))
            except FileNotFoundError:
                pass
        env = dict(os.environ, QS_FAKE_SERVER_PORTS="%d,%d" % (self.http_port, self.https_port))
        log = open(os.path.join(self.server_dir, "server.log"), "a")
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(SERVER_DIR, "fake_http_server.py"), "serve", "--dir",
             self.server_dir, "--scenario", "demo"],
            stdout=log, stderr=log, stdin=subprocess.DEVNULL, env=env)
        log.close()
        end = time.monotonic() + 30
        while not os.path.exists(os.path.join(self.server_dir, "http.port")):
            if self.server.poll() is not None or time.monotonic() > end:
                raise RuntimeError("the demo server did not start (see %s/server.log)" % self.server_dir)
            time.sleep(0.05)

    def stop_server(self):
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.server = None

    def bring_forward(self):
        """Starts the demo's launcher once more, against the copy that runs:
        True when that copy took the hand-over (and so brought its window
        to the front)."""
        config = glob.glob(os.path.join(self.home, ".config", "QuarrowShowcase", "*", "main.log"))
        logs = {path: os.path.getsize(path) for path in config}
        try:
            subprocess.run([os.path.join(self.prog, "QuarrowShowcase")], env=self.environment(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=30, check=False)
        except (OSError, subprocess.TimeoutExpired):
            return False
        for path, size in logs.items():
            with open(path, "rb") as f:
                f.seek(size)
                if b"Handed over to the running copy: activate" in f.read():
                    return True
        return False

    def start_launcher(self, args=(), env=None, stderr=None):
        """Starts the launcher of prog/ (its standard error to stderr, by
        default the demo's); answers it once it runs that program."""
        process = subprocess.Popen([os.path.join(self.prog, "QuarrowShowcase")] + list(args),
                                   env=self.environment(env), stdin=subprocess.DEVNULL, stderr=stderr)
        self.launchers.append(process)
        return process

    def log_text(self):
        try:
            with open(os.path.join(self.config_dir, "main.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def started_pids(self):
        """The process ids of main.log's "Start PID=" lines, in order."""
        pids = []
        for line in self.log_text().splitlines():
            at = line.find("Start PID=")
            if at >= 0:
                digits = "".join(c for c in line[at + 10:at + 20] if c.isdigit())
                if digits:
                    pids.append(int(digits))
        return pids

    def run(self, args=(), env=None):
        """Starts the server and the launcher (its environment changed by
        env), waits until the launcher and the copies it restarted as have
        ended and tells what happened when the last one ended without
        having shown a window; answers the demo's exit status."""
        self.start_server()
        print("demo: server on 127.0.0.1:%d (pages) and :%d (services), folder %s"
              % (self.http_port, self.https_port, self.root), flush=True)
        # The launcher starts its restart as a process of its own (a double
        # fork): as the subreaper of what it starts, the demo gets it as its
        # child and so its exit status.
        subreaper = set_child_subreaper(True)
        try:
            launcher = self.start_launcher(args, env)
            pid, status = self.wait_for_end(launcher)
        finally:
            if subreaper:
                set_child_subreaper(False)
        if status is None:
            return 1
        return self.explain_end(pid, status)

    def explain_end(self, pid, status):
        """The demo's exit status for the launcher pid that ended with
        status; prints why when it never ran as the launcher (it logs
        "Start PID=" once it holds the single-instance lock) or failed: a
        clean end without the lock is a hand-over to the copy that holds
        it."""
        started = pid in self.started_pids()
        if status == 0 and started:
            return 0
        lock, holders = ("", []) if started else find_lock_holder(self.environment())
        if lock and status == 0:
            print(lock_message(lock, holders, "Acknowledge from" in self.log_text()), flush=True)
            return 1
        if status < 0:
            why = "was ended by signal %d (%s)" % (-status, signal_name(-status))
        elif status:
            why = "ended with status %d" % status
        else:
            why = "ended before it showed a window"
        print("demo: the launcher (process %d) %s." % (pid, why), flush=True)
        self.print_log_tail()
        if lock:
            print(lock_message(lock, holders, False).split("\n")[0], flush=True)
        # A signal's end as shells give it.
        return 128 - status if status < 0 else status or 1

    def print_log_tail(self):
        log = os.path.join(self.config_dir, "main.log")
        lines = self.log_text().splitlines()[-LOG_TAIL:]
        if lines:
            print("demo: the last lines of its log (%s):" % log)
            print("\n".join("  " + line for line in lines), flush=True)
        else:
            print("demo: it wrote no log (%s); its own messages are above." % log, flush=True)

    def wait_for_end(self, process):
        """Waits until the launcher and the copies it restarted as have
        ended; answers the last one's process id and exit status (negative:
        the signal that ended it), or None for the status when a restarted
        copy did not start in time (it still runs; the demo said so).

        The launcher starts its restart before it ends, so the new copy
        exists once the old one has ended: every copy of the launcher that
        carries the demo's mark and runs then is waited for, every copy that
        has ended already is collected (ended_copies), each in the order
        they started, and so on while copies restart."""
        process.wait()
        pid, status = process.pid, process.returncode
        seen = {pid}
        while True:
            # The running ones first: a copy that ends between the two looks
            # is still the demo's child to collect.
            running = [copy for copy in self.launcher_copies() if copy not in seen]
            ended = [copy for copy in self.ended_copies() if copy not in seen and copy not in running]
            copies = sorted(running + ended, key=lambda copy: self.copy_starts.get(copy) or process_start(copy))
            if not copies:
                return pid, status
            for copy in copies:
                seen.add(copy)
                if copy in ended:
                    print("demo: the launcher restarted as process %d." % copy, flush=True)
                    copy_status = self.copy_ends[copy]
                else:
                    copy_status = self.wait_for_copy(copy)
                if copy_status is not False:
                    pid, status = copy, copy_status
                if status is None:
                    return pid, status

    def ended_copies(self):
        """Collects the end of each copy of the launcher that is the demo's
        child and has ended (a restarted copy comes to the demo, its
        subreaper, however soon it ends; one that ended is still its child
        until it is waited for); answers the process ids of all copies
        collected so far. An ended process shows only its program's name,
        which tells a copy of the launcher: other ended children are left
        to whoever started them (a test that uses the demo as a module has
        processes of its own)."""
        own = {launcher.pid for launcher in self.launchers} | ({self.server.pid} if self.server else set())
        for pid, name, start in ended_children():
            if pid in own or name != PRODUCT[:COMMAND_NAME_LENGTH]:
                continue
            try:
                done, code = os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                continue
            if done == pid:
                self.copy_ends[pid] = os.waitstatus_to_exitcode(code)
                self.copy_starts[pid] = start
        return list(self.copy_ends)

    def wait_for_copy(self, pid):
        """Waits for a copy of the launcher that a restart started: its
        exit status once it has ended; None when it did not log its
        "Start PID=" line within RESTART_START_LIMIT (said here); False when
        it turned out to be no copy (a process of the launcher's that was
        about to start another program)."""
        print("demo: the launcher restarted as process %d." % pid, flush=True)
        end = time.monotonic() + RESTART_START_LIMIT
        started = False
        while True:
            status = self.end_status(pid)
            if status is not None:
                return status
            if not started:
                started = pid in self.started_pids()
            if not started and pid_alive(pid) and not is_launcher(pid):
                return False
            if not started and time.monotonic() > end:
                print("demo: the restarted launcher (process %d) did not start within %d s: its log has no "
                      "\"Start PID=%d\" line. The demo ends it." % (pid, RESTART_START_LIMIT, pid), flush=True)
                self.print_log_tail()
                return None
            time.sleep(0.1)

    def end_status(self, pid):
        """The exit status of the launcher pid once it has ended (negative:
        the signal that ended it), None while it runs. A copy that is not
        the demo's child (the demo could not be a subreaper) cannot be
        waited for: its log tells, 0 when it logged its "Finish PID=" line
        (the end of its main routine), else 1."""
        if pid in self.ended_copies():
            return self.copy_ends[pid]
        try:
            done, code = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            if pid_alive(pid):
                return None
            return 0 if re.search(r"Finish PID=%d\b" % pid, self.log_text()) else 1
        if done == 0:
            return None
        return os.waitstatus_to_exitcode(code)

    def launcher_copies(self):
        """The copies of the launcher (not its browser's sub-processes) that
        carry the demo's mark and run."""
        return [pid for pid in self.marked_pids() if is_launcher(pid) and pid_alive(pid)]

    def marked_pids(self):
        """Processes that carry the demo's mark in their environment."""
        found = []
        needle = ("%s=%s\0" % (MARK, self.root)).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if needle in f.read() + b"\0":
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def teardown(self):
        """Stops every process the demo started, by process id, and gives
        its ports back."""
        self.stop_launchers()
        self.stop_server()
        self.release_ports()

    def release_ports(self):
        for reservation in self.reservations:
            reservation.close()
        self.reservations = []

    def stop_launchers(self):
        """Stops the launchers and every process they left, by process id."""
        for process in self.launchers:
            if process.poll() is None:
                process.terminate()
        for process in self.launchers:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.launchers = []
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if not signal_and_wait(self.marked_pids(), sig):
                break


def is_launcher(pid):
    """True when the process runs the launcher's program (the demo's copy or
    one the launcher installed), not as a browser sub-process ("--type=")."""
    try:
        exe = os.readlink("/proc/%d/exe" % pid)
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            arguments = f.read().split(b"\0")
    except OSError:
        return False
    if exe.endswith(" (deleted)"):
        exe = exe[:-len(" (deleted)")]
    return os.path.basename(exe) == PRODUCT and not any(a.startswith(b"--type=") for a in arguments[1:])


def process_stat(pid):
    """The command name of /proc/PID/stat and the fields after it (state,
    parent, ...), or None when the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    head, _, rest = text.rpartition(")")
    return head.partition("(")[2], rest.split()


def process_start(pid):
    """When the process started (clock ticks since boot); 0 when gone."""
    stat_fields = process_stat(pid)
    return int(stat_fields[1][19]) if stat_fields else 0


def ended_children():
    """(process id, command name, start) of each child of this process that
    has ended and not been waited for."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat_fields = process_stat(int(entry))
        if stat_fields and stat_fields[1][0] == "Z" and int(stat_fields[1][1]) == os.getpid():
            found.append((int(entry), stat_fields[0], int(stat_fields[1][19])))
    return found


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return "unknown"


def set_child_subreaper(on):
    """Makes this process the subreaper of its descendants (or no longer):
    a process whose parent ends comes to it, and it waits for that process
    as for its own child. True when the system took it."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1 if on else 0, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


def pid_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            # A zombie has ended.
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except OSError:
        return False


def lock_path(env, tmp="/tmp"):
    """Where a launcher started with the environment env takes its
    single-instance lock: in its runtime folder when that is an absolute
    path to a folder of this user's that no one else may enter, else in
    /tmp (the launcher never looks in both)."""
    runtime = env.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        try:
            st = os.stat(runtime)
        except OSError:
            st = None
        folder = runtime.rstrip("/")
        if st and stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid() and not st.st_mode & 0o077 and folder:
            return os.path.join(folder, LOCK_FILE)
    return os.path.join(tmp, LOCK_FILE)


def lock_is_held(path):
    """True when another process holds the lock file at path locked."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        os.close(fd)


def processes_with_open(path):
    """The ids of the processes (but this one) that hold the file at path
    open, found through /proc/*/fd."""
    try:
        target = os.stat(path)
    except OSError:
        return []
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        folder = "/proc/%s/fd" % entry
        try:
            fds = os.listdir(folder)
        except OSError:
            continue
        for fd in fds:
            try:
                st = os.stat(os.path.join(folder, fd))
            except OSError:
                continue
            if (st.st_dev, st.st_ino) == (target.st_dev, target.st_ino):
                found.append(int(entry))
                break
    return sorted(found)


def find_lock_holder(env, tmp="/tmp"):
    """(the held lock file, [process ids holding it open]) for a launcher
    started with env; ("", []) when no copy holds the lock."""
    path = lock_path(env, tmp)
    if lock_is_held(path):
        return path, processes_with_open(path)
    return "", []


def process_text(pid):
    """ "process 1234 (/path/to/program)", the program when it can be read."""
    try:
        return "process %d (%s)" % (pid, os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return "process %d" % pid


def lock_message(lock, holders, acknowledged):
    """What the demo tells the user when another copy held the lock."""
    if holders:
        who = " and ".join(process_text(pid) for pid in holders)
        kill = "kill %s" % " ".join(str(pid) for pid in holders)
    else:
        who = "a process that could not be found"
        kill = "end the program that holds %s" % lock
    done = ("handed over to it, which brought its window to the front, and ended" if acknowledged
            else "ended at once without a window of its own")
    return ("demo: another copy of the launcher already runs for this user: %s holds its "
            "single-instance lock %s.\n"
            "demo: The launcher started here %s.\n"
            "demo: Use that copy's window, or close that copy (or end it: %s) and run the demo again."
            % (who, lock, done, kill))


class TDemoRunning(Exception):
    """A demo of the same folder still runs: its lock file and holders."""

    def __init__(self, lock, holders):
        super().__init__(lock)
        self.lock = lock
        self.holders = holders


def signal_and_wait(pids, sig):
    """Sends the signal to each process by its id and waits up to 5 s for
    them to end; answers those still alive."""
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass
    end = time.monotonic() + 5
    while pids and time.monotonic() < end:
        pids = [pid for pid in pids if pid_alive(pid)]
        if pids:
            time.sleep(0.05)
    return pids


def main():
    parser = argparse.ArgumentParser(description="The launcher's demo on 127.0.0.1.")
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--root")
    parser.add_argument("--line", choices=("main", "beta"), default="main")
    parser.add_argument("--slow-pages", type=float, default=0, metavar="S")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    args = options.args[1:] if options.args[:1] == ["--"] else options.args
    demo = TDemo(options.build, options.root, options.line)
    demo.slow_pages = options.slow_pages
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(143))
    try:
        demo.setup()
    except TDemoRunning as running:
        # The running demo's processes carry this folder's mark too: they
        # are left alone.
        print(lock_message(running.lock, running.holders, demo.bring_forward()), flush=True)
        return 1
    except KeyboardInterrupt:
        demo.teardown()
        return 130
    except BaseException:
        demo.teardown()
        raise
    try:
        return demo.run(args)
    except KeyboardInterrupt:
        return 130
    finally:
        demo.teardown()


if __name__ == "__main__":
    sys.exit(main())
