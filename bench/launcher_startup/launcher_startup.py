#!/usr/bin/env python3
"""The launcher's start-up beside GameHub's (never run by ctest).

  launcher_startup.py [--build DIR] [--runs 5] [--warmups 1] [--settle 10] [--idle 30]

DIR (default: build-rel) is a Release build with bench_launcher_startup
built (the launcher's program folder DIR/bin/ and the watcher
DIR/bench/bench_launcher_startup_watch). Each run starts one program on an
Xvfb of the benchmark's own, with no window manager, a fresh HOME and only
the loopback interface:
- ours: the launcher on the demo of scripts/demo.py (its test server in the
  demo scenario, a copy of the program folder, private HOME and XDG
  folders, main.ini), with the WebKitGTK backend of the browser stand-in;
- the peer: GameHub (/usr/games/com.github.tkashkin.gamehub, Debian package
  gamehub), another GTK launcher of games on WebKitGTK.
It measures
- start-up: from the process start to the watcher's first MapNotify of a
  top-level window on the root window;
- resident memory 10 s after that map (--settle): the launcher process
  (WebKitGTK's UI side lives in it) beside the peer's whole process tree;
- idle CPU over the next 30 s (--idle): user and system time of the same
  processes over the wall time, in per cent of one core;
- the same tree against tree: RSS, PSS (each page shared by n processes
  counts 1/n) and idle CPU of the launcher with WebKit's web and network
  processes beside the peer's whole tree, with no target; and each side's
  program process and tree on lines of their own.
WebKit's helper processes (the launcher's children) are printed apart.
So that a regression shows where it came from, it also prints
- the launcher's own start-up steps (the "Startup:" lines its main routine
  logs with debug lines on: wall and processor time of each step of the
  main routine, medians over the runs), the rest up to the map being the
  main loop's first work (the login window's construction and paint);
- where the resident memory of the launcher process sits at map + 10 s:
  /proc/<pid>/smaps grouped by mapping (heap and anonymous memory, thread
  stacks, our program and libraries, WebKitGTK, GTK/GDK, GL (Mesa, LLVM),
  fonts and text, ICU, other libraries, other files), medians over the runs,
  beside the same groups of the peer's main process.
After one warm-up of each side (--warmups), the runs alternate the sides
(--runs of each); it prints a line per run, then per figure

  ratio <label>: 0.52x GameHub <version> (wall; ours 145 ms, peer 279 ms, median of 5) target <= 0.80x: met

The benchmark runs in a mount and network namespace of its own (it enters
them itself through unshare): a private /tmp, since the launcher's
single-instance lock is a file there, and the loopback interface alone.
"""
import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import demo  # noqa: E402

PEER_PROGRAM = "/usr/games/com.github.tkashkin.gamehub"
PEER_PACKAGE = "gamehub"
# Set in the namespaces the benchmark made for itself.
ISOLATED = "QS_BENCH_LAUNCHER_STARTUP_ISOLATED"
# How long a program may take to map its first window (s).
MAP_LIMIT = 60
# The targets: ours / peer at most this (idle CPU: or at most 1 % of a core).
TARGET_MAP = 0.8
TARGET_MEMORY = 1.0
TARGET_CPU = 1.0
CPU_FLOOR = 1.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# ---- isolation ----

def isolate(argv):
    """Runs this script again in a mount and network namespace of its own
    (as root, or else as root of a user namespace of its own)."""
    unshare = ["unshare", "--mount", "--net"]
    if subprocess.run(unshare + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
        unshare.append("--map-root-user")
    command = unshare + [sys.executable, os.path.abspath(__file__)] + argv
    try:
        return subprocess.run(command, env=dict(os.environ, **{ISOLATED: "1"})).returncode
    except KeyboardInterrupt:
        return 130


def enter_namespaces():
    """A private /tmp and the loopback interface up (the only one there)."""
    for command in (["mount", "--make-rprivate", "/"], ["mount", "-t", "tmpfs", "tmpfs", "/tmp"],
                    ["ip", "link", "set", "lo", "up"]):
        subprocess.run(command, check=True)
    # /proc/net/dev lists the namespace's interfaces after two heading lines.
    with open("/proc/net/dev") as f:
        interfaces = sorted(line.split(":")[0].strip() for line in f.readlines()[2:])
    if interfaces != ["lo"]:
        raise RuntimeError("interfaces other than the loopback: %s" % interfaces)


# ---- processes ----

def stat_fields(pid):
    """/proc/<pid>/stat from the state on (the name may hold spaces); [] when gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()
    except OSError:
        return []


def process_tree(root):
    """The root and every live process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(int(entry))
            if len(fields) > 1 and fields[0] != "Z":
                parents[int(entry)] = int(fields[1])
    tree = {root} if root in parents else set()
    grew = True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grew = True
    return tree


def name_of(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def memory_kb(pid):
    """Rss and Pss of smaps_rollup, in kB ({} when the process is gone)."""
    figures = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss"):
                    figures[key] = int(rest.split()[0])
    except (OSError, ValueError, IndexError):
        return {}
    return figures


# The mapping groups of the memory table, in the order printed: (name, test
# of the mapping's path). The first group whose test holds takes a mapping;
# the last two take what is left.
def _library(*stems):
    return lambda path: any(os.path.basename(path).startswith(stem) for stem in stems)


OUR_FILES = ("QuarrowShowcase", "libmendra.so", "libcanvora.so", "libcef.so", "libcefstub-webkit.so",
             "libcefstub-webext.so")
MEMORY_GROUPS = [
    ("heap and anonymous", lambda path: path in ("", "[heap]") or path.startswith("[anon")),
    ("thread stacks", lambda path: path.startswith("[stack")),
    ("our program and libraries", lambda path: os.path.basename(path) in OUR_FILES),
    ("WebKitGTK", _library("libwebkit2gtk", "libjavascriptcoregtk", "libWPE", "libwpe")),
    ("GTK/GDK", _library("libgtk-3", "libgdk-3", "libgdk_pixbuf", "libatk", "libepoxy")),
    ("GL (Mesa, LLVM)", lambda path: path.endswith("_dri.so") or "/dri/" in path
     or _library("libLLVM", "libGL", "libEGL", "libglapi", "libgallium", "libdrm", "libgbm", "libvulkan",
                 "libxcb-glx", "libxshmfence", "libsensors", "libz3", "libelf", "libedit")(path)),
    ("fonts and text", lambda path: path.endswith((".ttf", ".otf", ".ttc", ".pcf.gz", ".cache-8", ".cache-9"))
     or _library("libfreetype", "libfontconfig", "libharfbuzz", "libpango", "libgraphite2", "libfribidi")(path)),
    ("ICU", _library("libicu")),
    ("other libraries", lambda path: ".so" in os.path.basename(path)),
    ("other files", lambda path: True),
]


def memory_groups(pid):
    """Rss and Pss (kB) of the process's mappings by group of MEMORY_GROUPS
    ({} when the process is gone)."""
    groups = {}
    current = None
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                fields = line.split(None, 5)
                if not fields:
                    continue
                if "-" in fields[0] and not fields[0].endswith(":"):
                    # A mapping's heading: range, permissions, offset, device, inode[, path].
                    path = fields[5].strip() if len(fields) > 5 else ""
                    current = next(name for name, test in MEMORY_GROUPS if test(path))
                    groups.setdefault(current, {"Rss": 0, "Pss": 0})
                elif current and fields[0] in ("Rss:", "Pss:"):
                    groups[current][fields[0][:-1]] += int(fields[1])
    except (OSError, ValueError, IndexError):
        return {}
    return groups


# A step line of the launcher's log: "Startup: <step> <wall> ms (CPU <cpu>
# ms), at <since start> ms (CPU <since start> ms)".
STEP_LINE = re.compile(r"Startup: (.+?) ([0-9.]+) ms \(CPU ([0-9.]+) ms\), at ([0-9.]+) ms \(CPU ([0-9.]+) ms\)")


def startup_steps(log_text):
    """The launcher's step lines: [(step, wall ms, CPU ms, at ms, CPU at ms)]."""
    steps = []
    for line in log_text.splitlines():
        found = STEP_LINE.search(line)
        if found:
            steps.append((found.group(1),) + tuple(float(found.group(i)) for i in range(2, 6)))
    return steps


def cpu_seconds(pid):
    """User and system time of the process (all its threads), in seconds."""
    fields = stat_fields(pid)
    # utime and stime are fields 14 and 15 of the line, 12 and 13 from the state.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS if len(fields) > 12 else 0.0


def stop_tree(root):
    """The process and every process below it: SIGTERM, then SIGKILL to
    those alive after 5 s, each by its id."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if not demo.signal_and_wait(sorted(process_tree(root)), sig):
            return


class TDisplay:
    """An Xvfb without a window manager: top-level windows are the root's children."""

    def __init__(self):
        read, write = os.pipe()
        # -noreset: a server that resets when its last client leaves drops
        # the connections of clients starting at that moment.
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                        stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read, "rb") as f:
            number = f.readline().decode().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait()


def common_environment(display):
    """What both sides run with: the display, no session bus, no accessibility."""
    return {"DISPLAY": display, "LANG": "en_US.UTF-8", "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}


# ---- the two sides ----

class TOurs:
    """The launcher on the demo of scripts/demo.py."""
    label = "ours"

    def __init__(self, build, display):
        self.build = build
        self.env = common_environment(display)
        self.demo = None

    def prepare(self, root):
        # Debug lines on: the main routine logs its step times.
        self.demo = demo.TDemo(self.build, os.path.join(root, "demo"), main_keys=["DebugMode=1"])
        self.demo.setup()
        self.demo.start_server()
        self.log = os.path.join(root, "launcher.out")

    def launch(self):
        # The launcher writes to the benchmark's standard output and error:
        # they go to a file while it starts.
        with open(self.log, "ab") as log:
            saved = [os.dup(1), os.dup(2)]
            sys.stdout.flush()
            os.dup2(log.fileno(), 1)
            os.dup2(log.fileno(), 2)
            try:
                return self.demo.start_launcher([], self.env).pid
            finally:
                os.dup2(saved[0], 1)
                os.dup2(saved[1], 2)
                for fd in saved:
                    os.close(fd)

    def processes(self, root_pid):
        # A helper that left the launcher's tree still carries the demo's mark.
        return process_tree(root_pid) | set(self.demo.marked_pids())

    def steps(self):
        return startup_steps(self.demo.log_text())

    def stop(self):
        self.demo.teardown()


class TPeer:
    """GameHub with a fresh HOME."""
    label = "peer"

    def __init__(self, display):
        self.env = dict(os.environ, **common_environment(display))
        self.env.pop("WAYLAND_DISPLAY", None)
        self.process = None

    def prepare(self, root):
        home = os.path.join(root, "home")
        for sub in (".config", ".cache", ".local/share", "run"):
            os.makedirs(os.path.join(home, sub), mode=0o700)
        self.env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                         "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                         "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                         "XDG_RUNTIME_DIR": os.path.join(home, "run")})
        self.log = os.path.join(root, "peer.out")

    def launch(self):
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen([PEER_PROGRAM], env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=log)
        return self.process.pid

    def processes(self, root_pid):
        return process_tree(root_pid)

    def steps(self):
        return []

    def stop(self):
        if self.process:
            stop_tree(self.process.pid)
            self.process.wait()
            self.process = None


# ---- one run ----

class TRun:
    """The figures of one run of one side."""

    def __init__(self):
        self.map_ms = 0.0
        self.window = ""
        self.rss_mib = 0.0     # the program's process
        self.pss_mib = 0.0
        self.tree_mib = 0.0    # its whole tree: RSS
        self.tree_pss_mib = 0.0
        self.cpu = 0.0         # the program's process, per cent of a core
        self.tree_cpu = 0.0
        self.tree_names = []   # the names of the tree's processes
        self.helpers = []      # (name, rss MiB, pss MiB, cpu %) of the other processes
        self.groups = {}       # the program's process at the memory figure: memory_groups
        self.steps = []        # the launcher's start-up steps: startup_steps


def start_watcher(program, display):
    """The watcher, once it listens (a second try after a failed start)."""
    for attempt in range(2):
        watch = subprocess.Popen([program, str(MAP_LIMIT)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=dict(os.environ, DISPLAY=display), text=True)
        if watch.stdout.readline().strip() == "ready":
            return watch
        watch.kill()
        _, error = watch.communicate()
        print("the watcher did not start (exit %s): %s" % (watch.returncode, error.strip()), flush=True)
        time.sleep(1)
    raise RuntimeError("the watcher did not start")


def measure(side, display, options):
    """Starts the side once and answers its TRun (or raises RuntimeError)."""
    scratch = tempfile.mkdtemp(prefix="startup-", dir="/tmp")
    watch = None
    try:
        side.prepare(scratch)
        watch = start_watcher(options.watcher, display)
        start = time.monotonic_ns()
        pid = side.launch()
        line = watch.stdout.readline().split()
        if watch.wait() != 0 or len(line) < 4:
            raise RuntimeError("no window was mapped within %d s" % MAP_LIMIT)
        run = TRun()
        mapped = int(line[1])
        run.map_ms = (mapped - start) / 1e6
        run.window = "%s %s" % (line[2], line[3])
        if len(line) > 5 and line[5] != "0" and int(line[5]) not in side.processes(pid):
            raise RuntimeError("the first window (pid %s) is not the program's" % line[5])
        wait_until(mapped / 1e9 + options.settle)
        if not demo.pid_alive(pid):
            raise RuntimeError("the program ended")
        pids = side.processes(pid)
        memory = {p: memory_kb(p) for p in pids}
        run.groups = memory_groups(pid)
        run.rss_mib = memory[pid].get("Rss", 0) / 1024
        run.pss_mib = memory[pid].get("Pss", 0) / 1024
        run.tree_mib = sum(m.get("Rss", 0) for m in memory.values()) / 1024
        run.tree_pss_mib = sum(m.get("Pss", 0) for m in memory.values()) / 1024
        run.tree_names = sorted(name_of(p) for p in pids)
        before = {p: cpu_seconds(p) for p in pids}
        began = time.monotonic()
        time.sleep(options.idle)
        pids |= side.processes(pid)
        after = {p: cpu_seconds(p) for p in pids}
        wall = time.monotonic() - began
        share = {p: 100 * (after[p] - before.get(p, 0.0)) / wall for p in pids if after[p] > 0}
        run.cpu = share.get(pid, 0.0)
        run.tree_cpu = sum(share.values())
        for p in sorted(pids - {pid}):
            m = memory.get(p) or memory_kb(p)
            run.helpers.append((name_of(p), m.get("Rss", 0) / 1024, m.get("Pss", 0) / 1024, share.get(p, 0.0)))
        run.steps = side.steps()
        return run
    finally:
        if watch and watch.poll() is None:
            watch.kill()
            watch.wait()
        side.stop()
        subprocess.run(["rm", "-rf", scratch])


def wait_until(monotonic_seconds):
    left = monotonic_seconds - time.monotonic()
    if left > 0:
        time.sleep(left)


def describe(run):
    helpers = "; ".join("%s %.1f MiB (PSS %.1f) %.2f %%" % h for h in run.helpers) or "none"
    return ("map %.0f ms (%s), RSS %.1f MiB (tree %.1f), PSS %.1f MiB (tree %.1f), idle CPU %.2f %% (tree %.2f %%); "
            "other processes: %s" % (run.map_ms, run.window, run.rss_mib, run.tree_mib, run.pss_mib,
                                     run.tree_pss_mib, run.cpu, run.tree_cpu, helpers))


# ---- report ----

def ratio_line(label, ours, peer, peer_name, basis, unit, target=None, floor=None):
    """The shared ratio line (bench/BenchRatio.h), with the target's verdict
    when there is a target."""
    if not ours or not peer:
        return "ratio %s: not run" % label
    a, b = statistics.median(ours), statistics.median(peer)
    value = a / b if b > 0 else float("inf")
    line = ("ratio %s: %.2fx %s (%s; ours %s, peer %s, median of %d)"
            % (label, value, peer_name, basis, unit(a), unit(b), min(len(ours), len(peer))))
    if target is None:
        return line
    met = value <= target or (floor is not None and a <= floor)
    goal = "<= %.2fx" % target + (" or <= %g %% of a core" % floor if floor is not None else "")
    return line + " target %s: %s" % (goal, "met" if met else "missed")


def side_lines(label, runs):
    """One side's program process and whole tree: RSS, PSS and idle CPU,
    medians over the runs."""
    if not runs:
        return []
    median = lambda values: statistics.median(list(values))  # noqa: E731
    names = sorted({name for run in runs for name in run.tree_names})
    return ["process %s: RSS %.1f MiB, PSS %.1f MiB, idle CPU %.2f %% (median of %d)"
            % (label, median(r.rss_mib for r in runs), median(r.pss_mib for r in runs),
               median(r.cpu for r in runs), len(runs)),
            "tree %s (%d processes: %s): RSS %.1f MiB, PSS %.1f MiB, idle CPU %.2f %% (median of %d)"
            % (label, median(len(r.tree_names) for r in runs), ", ".join(names), median(r.tree_mib for r in runs),
               median(r.tree_pss_mib for r in runs), median(r.tree_cpu for r in runs), len(runs))]


def helper_lines(runs):
    """The launcher's other processes (WebKit's helpers), medians by name."""
    names = sorted({h[0] for run in runs for h in run.helpers})
    lines = []
    for name in names:
        rows = [[h for h in run.helpers if h[0] == name] for run in runs]
        rows = [r for r in rows if r]
        rss = statistics.median(sum(h[1] for h in r) for r in rows)
        pss = statistics.median(sum(h[2] for h in r) for r in rows)
        cpu = statistics.median(sum(h[3] for h in r) for r in rows)
        lines.append("helpers ours %s: RSS %.1f MiB, PSS %.1f MiB, idle CPU %.2f %% (median of %d, %d process(es))"
                     % (name, rss, pss, cpu, len(rows), max(len(r) for r in rows)))
    return lines or ["helpers ours: none"]


def step_lines(runs):
    """The launcher's start-up steps, medians over the runs, and the main
    loop's share up to the map."""
    names = []
    for run in runs:
        for step in run.steps:
            if step[0] not in names:
                names.append(step[0])
    lines = []
    for name in names:
        rows = [next(s for s in run.steps if s[0] == name) for run in runs if any(s[0] == name for s in run.steps)]
        lines.append("step ours %s: %.1f ms (CPU %.1f ms), at %.1f ms (CPU %.1f ms) (median of %d)"
                     % ((name,) + tuple(statistics.median(r[i] for r in rows) for i in range(1, 5)) + (len(rows),)))
    ends = [run.map_ms - run.steps[-1][3] for run in runs if run.steps]
    if ends:
        # The watcher and the log read different clocks, and the login window
        # can map while the last step still runs: then the figure is negative.
        end = statistics.median(ends)
        lines.append("step ours main loop to the first map: %.1f ms (median of %d)%s"
                     % (end, len(ends), ", the window mapped before the last step ended" if end < 0 else ""))
    return lines or ["step ours: no step lines in the log"]


def group_lines(label, runs):
    """The memory table of one side's program process: medians by group."""
    lines = []
    for name, _ in MEMORY_GROUPS:
        rss = [run.groups.get(name, {}).get("Rss", 0) / 1024 for run in runs if run.groups]
        pss = [run.groups.get(name, {}).get("Pss", 0) / 1024 for run in runs if run.groups]
        if rss:
            lines.append("memory %s %s: RSS %.1f MiB, PSS %.1f MiB (median of %d)"
                         % (label, name, statistics.median(rss), statistics.median(pss), len(rss)))
    return lines


def peer_name():
    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", PEER_PACKAGE], capture_output=True,
                             text=True).stdout.strip()
    return "GameHub %s" % version.split("-")[0] if version else "GameHub"


def main():
    parser = argparse.ArgumentParser(description="The launcher's start-up beside GameHub's.")
    parser.add_argument("--build", default=os.path.join(SOURCE, "build-rel"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmups", type=int, default=1)
    parser.add_argument("--settle", type=float, default=10.0, help="seconds from the map to the memory figure")
    parser.add_argument("--idle", type=float, default=30.0, help="seconds of the idle CPU figure")
    options = parser.parse_args()
    if os.environ.get(ISOLATED) != "1":
        return isolate(sys.argv[1:])
    options.build = os.path.abspath(options.build)
    options.watcher = os.path.join(options.build, "bench", "bench_launcher_startup_watch")
    for path in (options.watcher, PEER_PROGRAM):
        if not os.access(path, os.X_OK):
            print("launcher_startup: %s is missing (build bench_launcher_startup; install-deps.sh --bench-peers)"
                  % path, file=sys.stderr)
            return 1
    enter_namespaces()
    peer = peer_name()
    display = TDisplay()
    results = {"ours": [], "peer": []}
    try:
        sides = {"ours": TOurs(options.build, display.name), "peer": TPeer(display.name)}
        print("launcher_startup: %s/bin/QuarrowShowcase beside %s, Xvfb %s without a window manager, loopback "
              "only; %d warm-up(s) and %d runs of each" % (options.build, peer, display.name, options.warmups,
                                                            options.runs), flush=True)
        for number in range(-options.warmups, options.runs):
            # The sides alternate in which goes first.
            order = ("ours", "peer") if number % 2 == 0 else ("peer", "ours")
            for label in order:
                title = "warm-up" if number < 0 else "run %d" % (number + 1)
                try:
                    run = measure(sides[label], display.name, options)
                except RuntimeError as error:
                    print("%s %s: failed: %s" % (title, label, error), flush=True)
                    continue
                print("%s %s: %s" % (title, label, describe(run)), flush=True)
                if number >= 0:
                    results[label].append(run)
    finally:
        display.close()
    ours, theirs = results["ours"], results["peer"]
    ms = lambda v: "%.3g ms" % v  # noqa: E731
    mib = lambda v: "%.4g MiB" % v  # noqa: E731
    share = lambda v: "%.2f %%" % v  # noqa: E731
    print(ratio_line("start_to_first_map", [r.map_ms for r in ours], [r.map_ms for r in theirs], peer, "wall",
                     ms, TARGET_MAP))
    print(ratio_line("rss_at_map_plus_%gs" % options.settle, [r.rss_mib for r in ours],
                     [r.tree_mib for r in theirs], peer + " tree", "counter", mib, TARGET_MEMORY))
    print(ratio_line("idle_cpu_%gs" % options.idle, [r.cpu for r in ours], [r.tree_cpu for r in theirs],
                     peer + " tree", "counter", share, TARGET_CPU, CPU_FLOOR))
    # Tree against tree: the launcher with WebKit's web and network
    # processes of its login page beside the peer's whole tree.
    print(ratio_line("tree_rss_at_map_plus_%gs" % options.settle, [r.tree_mib for r in ours],
                     [r.tree_mib for r in theirs], peer + " tree", "counter, tree against tree", mib))
    print(ratio_line("tree_pss_at_map_plus_%gs" % options.settle, [r.tree_pss_mib for r in ours],
                     [r.tree_pss_mib for r in theirs], peer + " tree", "counter, tree against tree", mib))
    print(ratio_line("tree_idle_cpu_%gs" % options.idle, [r.tree_cpu for r in ours], [r.tree_cpu for r in theirs],
                     peer + " tree", "counter, tree against tree", share))
    for line in (side_lines("ours", ours) + side_lines("peer", theirs) + helper_lines(ours) + step_lines(ours)
                 + group_lines("ours", ours) + group_lines("peer", theirs)):
        print(line)
    return 0 if ours and theirs else 1


if __name__ == "__main__":
    sys.exit(main())
