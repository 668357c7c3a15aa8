#!/usr/bin/env python3
"""A long run of the signed-in launcher on the demo: what a user does, over
and over, and what reaches the launcher from outside, while its descriptors,
threads, memory, files and helper processes are sampled.

  soak.py BUILD_DIR OUT MINUTES

Run it in the tests' private network and /tmp namespace (the service's port
51200 is fixed); it starts its own Xvfb with openbox and the demo server.

Each round: the column's catalogue and top-up pages, a game's page with its
panel and the panel's region and server menus, the search popup (Ctrl+F,
typing, Escape), the settings panel with the about box (every third round
with its hidden page), the account popup, minimise and restore, a resize;
from outside, WebSocket clients of the local web service (trusted origins
with messages, a refused origin, some left idle until the service's
time-out, three image tunnels) and a second start of the launcher that
hands its command over. Every 30 s a line of OUT/samples.jsonl (descriptors
by kind, threads, RSS, PSS, CPU time, the sizes of main.log, the cache, the
configuration folder and /tmp, the X resources, the WebKit helpers);
OUT/rounds.jsonl tells how long each step of a round took. A step that does
not arrive is logged in OUT/faults.txt with a picture of the main window,
and the run goes on; main.log and the server's requests.log are copied to
OUT at the end.
"""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import traceback

BUILD, OUT, MINUTES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), float(sys.argv[3])
sys.argv = [sys.argv[0], BUILD, os.path.join(OUT, "shots")]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_test as dt  # noqa: E402
from demo_test import (CAPTION_HEIGHT, COLUMN_WIDTH, CATALOGUE_BUTTON, TOP_UP_BUTTON, SEARCH_BUTTON_RIGHT,  # noqa: E402
                       SETTINGS_DIALOG_TOP, MAIN_WINDOW, POPUP_WINDOW, GAME_ID,
                       GAME_COLOUR, PANEL_WIDTH, CHOICE_TOP, CHOICE_BUTTON, runs)

# A gdb stack of the launcher at every failed step takes too long here.
dt.main_thread_stack = lambda pid: ""

# A small quarantine of freed blocks: the resident figures of the sanitized
# build then follow the heap in use.
ASAN_OPTIONS = "detect_leaks=0:quarantine_size_mb=4:thread_local_quarantine_size_kb=64"
SERVICE_PORT = 51200
TRUSTED = "https://orvel.invalid"
UNTRUSTED = "https://elsewhere.test"
SAMPLE_EVERY = 30
# The settings panel's version button, below its dialog (292 high).
VERSION_BUTTON_TOP = SETTINGS_DIALOG_TOP + 292 + 24
# The user line in the column.
USER_BUTTON = (120, 71)
# The column's home button, above the catalogue's.
HOME_BUTTON = (90, 315)


def fd_kinds(pid):
    kinds = {}
    try:
        names = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return {}
    for name in names:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, name))
        except OSError:
            continue
        if target.startswith("socket:"):
            kind = "socket"
        elif target.startswith("pipe:"):
            kind = "pipe"
        elif target.startswith("anon_inode:"):
            kind = target[len("anon_inode:"):].strip("[]")
        elif target.startswith("/dev/"):
            kind = "dev"
        elif target.startswith("/memfd:"):
            kind = "memfd"
        else:
            kind = "file"
        kinds[kind] = kinds.get(kind, 0) + 1
    kinds["total"] = sum(kinds.values())
    return kinds


def status_value(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss(pid):
    values = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] in ("Pss:", "Private_Dirty:", "Anonymous:"):
                    values[parts[0][:-1]] = int(parts[1])
    except OSError:
        pass
    return values


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rpartition(")")[2].split()
        return round((int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), 2)
    except (OSError, ValueError, IndexError):
        return 0


def x_resources(text, pid):
    """xrestop's figures of the client with the process id, and the sums
    over every client ("all_" keys)."""
    found, sums, current = {}, {}, None
    for line in text.splitlines():
        if not line.startswith("\t"):
            current = "PID: %d " % pid in line.replace("PID:  ", "PID: ")
            continue
        key, _, value = line.strip().partition(":")
        key = key.strip().replace(" ", "_")
        value = value.strip().lstrip("~")
        if not value.isdigit() or key in ("res_base", "res_mask"):
            continue
        sums["all_" + key] = sums.get("all_" + key, 0) + int(value)
        if current:
            found[key] = int(value)
    found.update(sums)
    return found


def folder_size(path):
    files, size = 0, 0
    for root, _, names in os.walk(path):
        for name in names:
            try:
                size += os.lstat(os.path.join(root, name)).st_size
                files += 1
            except OSError:
                pass
    return {"files": files, "bytes": size}


def children(pid):
    """Every descendant of pid: (pid, name)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
            name = text[text.index("(") + 1:text.rindex(")")]
            parent = int(text.rpartition(")")[2].split()[1])
            parents.setdefault(parent, []).append((int(entry), name))
        except (OSError, ValueError):
            pass
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def read_head(sock):
    """Reads until the end of an HTTP head (or of the input): the head and
    what came after it."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = sock.recv(65536)
        if not piece:
            break
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    return head, rest


class TSoak(dt.DemoCase):
    def runTest(self):
        pass

    def setUp(self):
        super().setUp()
        os.makedirs(OUT, exist_ok=True)
        self.samples = open(os.path.join(OUT, "samples.jsonl"), "a")
        self.rounds = open(os.path.join(OUT, "rounds.jsonl"), "a")
        self.faults = open(os.path.join(OUT, "faults.txt"), "a")
        self.round = 0
        self.stop = threading.Event()
        self.counts = {}
        self.marks = {}
        self.mark_start = 0

    # ---- sampling ----

    def sample(self):
        pid = self.launcher.pid
        helpers = []
        for child, name in children(pid):
            helpers.append({"pid": child, "name": name, "rss": status_value(child, "VmRSS"),
                            "fds": fd_kinds(child).get("total", 0),
                            "threads": len(os.listdir("/proc/%d/task" % child)) if os.path.exists(
                                "/proc/%d/task" % child) else 0})
        windows = self.display.run("xwininfo", "-root", "-children").count("\n")
        mapped = len(self.display.run("xdotool", "search", "--onlyvisible", "--name", ".*").split())
        log = os.path.join(self.demo.config_dir, "main.log")
        record = {
            "t": round(time.monotonic() - self.started, 1), "round": self.round, "fds": fd_kinds(pid),
            "threads": len(os.listdir("/proc/%d/task" % pid)), "rss": status_value(pid, "VmRSS"),
            "hwm": status_value(pid, "VmHWM"), **pss(pid), "cpu": cpu_seconds(pid),
            "x": x_resources(self.display.run("xrestop", "-b", "-m", "1"), pid),
            "log_bytes": os.path.getsize(log) if os.path.exists(log) else 0,
            "log_lines": self.demo.log_text().count("\n"),
            "cache": folder_size(os.path.join(self.demo.home, ".cache")),
            "config": folder_size(self.demo.config_dir),
            "data": folder_size(os.path.join(self.demo.home, ".local/share")),
            "tmp": folder_size("/tmp"), "x_children": windows, "x_visible": mapped, "helpers": helpers,
            "counts": dict(self.counts),
        }
        self.samples.write(json.dumps(record) + "\n")
        self.samples.flush()

    def sampler(self):
        while not self.stop.wait(SAMPLE_EVERY):
            try:
                self.sample()
            except Exception:
                self.faults.write("sampler: " + traceback.format_exc() + "\n")

    # ---- steps ----

    def count(self, what):
        self.counts[what] = self.counts.get(what, 0) + 1

    def fail(self, msg=None):
        raise AssertionError(msg)

    def request_count(self, start):
        return len([r for r in self.requests() if r.startswith(start)])

    def wait_for_new_request(self, start, before):
        self.wait("the request " + start, lambda: self.request_count(start) > before)

    def step_catalogue_and_top_up(self):
        before = self.request_count("GET /demo/page/cloud/mac/catalog")
        self.click(self.main, *CATALOGUE_BUTTON)
        self.wait_for_new_request("GET /demo/page/cloud/mac/catalog", before)
        self.wait_for_picture(self.main, "catalogue", [(COLUMN_WIDTH + 60, CAPTION_HEIGHT + 90, GAME_COLOUR)])
        before = self.request_count("GET /demo/page/services/payment_steam/")
        self.click(self.main, *TOP_UP_BUTTON)
        self.wait_for_new_request("GET /demo/page/services/payment_steam/", before)

    def step_game_panel(self):
        before = self.request_count("GET /demo/page/cloud/mac/catalog")
        self.click(self.main, *CATALOGUE_BUTTON)
        self.wait_for_new_request("GET /demo/page/cloud/mac/catalog", before)
        self.wait_for_picture(self.main, "catalogue", [(COLUMN_WIDTH + 60, CAPTION_HEIGHT + 90, GAME_COLOUR)])
        before = self.request_count("GET /demo/page/store/quarrow/game/?id=" + GAME_ID)
        self.click(self.main, COLUMN_WIDTH + 60, CAPTION_HEIGHT + 90)
        self.wait_for_new_request("GET /demo/page/store/quarrow/game/?id=" + GAME_ID, before)
        width = self.geometry(self.main)["WIDTH"]
        left = (COLUMN_WIDTH + 1 + width - PANEL_WIDTH) // 2

        def buttons():
            pixel = self.shot(self.main, "game-panel")
            found = runs(pixel, CHOICE_TOP + 3, left, left + PANEL_WIDTH // 2, CHOICE_BUTTON, 40)
            return found if len(found) == 2 else None
        for name, (a, b) in zip(("region", "server"), self.wait("the choice row", buttons)):
            before = set(self.windows(POPUP_WINDOW))
            self.click(self.main, (a + b) // 2, CHOICE_TOP + 10)
            opened = self.within(5, lambda: [w for w in self.windows(POPUP_WINDOW) if w not in before])
            if not opened:
                # A button left down by its last menu: the click only
                # raised it; a second one opens the menu.
                self.count("%s_menu_needed_second_click" % name)
                self.click(self.main, (a + b) // 2, CHOICE_TOP + 10)
                opened = self.wait("the %s menu" % name,
                                   lambda: [w for w in self.windows(POPUP_WINDOW) if w not in before])
            menu = opened[0]
            self.count("%s_menu" % name)
            self.display.run("xdotool", "key", "Escape")
            self.wait("the %s menu closed" % name, lambda: menu not in self.windows(POPUP_WINDOW))

    def within(self, seconds, condition):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.2)
        return None

    def mark(self, name):
        self.marks[name] = round(time.monotonic() - self.mark_start, 2)

    def step_search(self):
        before = set(self.windows(POPUP_WINDOW))
        self.display.run("xdotool", "windowactivate", "--sync", self.main)
        if self.round % 2:
            self.display.run("xdotool", "key", "ctrl+f")
        else:
            self.click(self.main, self.geometry(self.main)["WIDTH"] - SEARCH_BUTTON_RIGHT - 16, 4 + 16)
        popup = self.wait("the search popup", lambda: [w for w in self.windows(POPUP_WINDOW)
                                                       if w not in before and self.geometry(w)["WIDTH"] > 400])[0]
        self.display.run("xdotool", "type", "--delay", "30", "harb")
        self.wait_for_found_game(popup, "search")
        self.display.run("xdotool", "key", "Escape")
        self.wait("the search popup closed", lambda: popup not in self.windows(POPUP_WINDOW))

    def step_settings_and_about(self):
        self.mark_start = time.monotonic()
        self.open_settings(self.main)
        self.mark("settings_shown")
        width = self.geometry(self.main)["WIDTH"]
        middle = (COLUMN_WIDTH + 1 + width) // 2
        before = set(self.windows(".*"))
        self.click(self.main, middle, VERSION_BUTTON_TOP)
        about = self.wait("the about box", lambda: [w for w in self.windows(".*")
                                                   if w not in before and self.geometry(w).get("WIDTH", 0) > 500])[0]
        self.mark("about_shown")
        if self.round % 3 == 0:
            # The search answers inner windows too, which never become the
            # active one: no --sync.
            self.display.run("xdotool", "windowactivate", about)
            time.sleep(0.5)
            self.display.run("xdotool", "type", "--delay", "50", "zuth")
            # The hidden page loads from the box's own loader: nothing to
            # wait for but its picture.
            time.sleep(2.0)
            self.count("hidden_pages")
        self.display.run("xdotool", "windowactivate", about)
        time.sleep(0.5)
        self.display.run("xdotool", "key", "Escape")
        self.wait("the about box closed", lambda: about not in self.windows(".*"))
        self.mark("about_closed")
        # Home leaves the settings panel.
        self.click(self.main, *HOME_BUTTON)

    def step_account_popup(self):
        before = set(self.windows(POPUP_WINDOW))
        self.click(self.main, *USER_BUTTON)
        popup = self.wait("the account popup", lambda: [w for w in self.windows(POPUP_WINDOW) if w not in before])[0]
        self.display.run("xdotool", "key", "Escape")
        self.wait("the account popup closed", lambda: popup not in self.windows(POPUP_WINDOW))

    def step_minimise_resize(self):
        self.display.run("xdotool", "windowminimize", "--sync", self.main)
        self.wait("the main window minimised", lambda: self.main not in self.windows(MAIN_WINDOW))
        self.display.run("xdotool", "windowactivate", "--sync", self.main)
        self.wait("the main window back", lambda: self.main in self.windows(MAIN_WINDOW))
        size = (1280, 800) if self.round % 2 else (1264, 720)
        self.display.run("xdotool", "windowsize", "--sync", self.main, str(size[0]), str(size[1]))
        self.wait("the new size", lambda: (self.geometry(self.main)["WIDTH"], self.geometry(self.main)["HEIGHT"])
                  == size)

    # ---- from outside ----

    def upgrade(self, origin, path="/detector"):
        sock = socket.create_connection(("127.0.0.1", SERVICE_PORT), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: %s\r\n\r\n"
                      % (path, SERVICE_PORT, key, origin)).encode())
        head, rest = read_head(sock)
        status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/1.1 ") else 0
        return sock, status, rest

    @staticmethod
    def frame(text, opcode=1):
        data = text.encode()
        mask = os.urandom(4)
        head = bytes([0x80 | opcode])
        if len(data) < 126:
            head += bytes([0x80 | len(data)])
        else:
            head += bytes([0x80 | 126]) + len(data).to_bytes(2, "big")
        return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))

    def step_local_service(self):
        idle = []
        for i in range(20):
            sock, status, rest = self.upgrade(TRUSTED)
            if status != 101:
                raise AssertionError("upgrade answered %d" % status)
            sock.sendall(self.frame(json.dumps({"Method": "GetProgress"})))
            sock.sendall(self.frame(json.dumps({"Method": "NoSuchMethod%d" % i})))
            if i == 0:
                sock.sendall(self.frame(json.dumps({"Method": "ShowGame", "TypeId": 0, "ProjectId": 102})))
                sock.settimeout(10)
                reply = rest
                while b"ShowGame" not in reply:
                    piece = sock.recv(4096)
                    if not piece:
                        raise AssertionError("no ShowGame reply")
                    reply += piece
                self.count("showgame_replies")
            if i % 3 == 0:
                sock.sendall(self.frame("", 8))
                try:
                    sock.recv(4096)
                except OSError:
                    pass
                sock.close()
            elif i % 3 == 1:
                # Closed without a close frame.
                sock.close()
            else:
                idle.append(sock)
            self.count("ws_connections")
        sock, status, _ = self.upgrade(UNTRUSTED)
        sock.close()
        if status == 101:
            raise AssertionError("an untrusted origin was upgraded")
        self.count("ws_refused")
        # Image tunnels: their creation requests (idle ones go after 180 s).
        for _ in range(3):
            sock = socket.create_connection(("127.0.0.1", SERVICE_PORT), timeout=10)
            sock.sendall(("GET /tun/init.png HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: %s\r\n"
                          "Connection: close\r\n\r\n" % (SERVICE_PORT, TRUSTED)).encode())
            # The whole answer, by its length.
            head, body = read_head(sock)
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            while len(body) < length:
                piece = sock.recv(65536)
                if not piece:
                    break
                body += piece
            sock.close()
            self.count("tunnel_" + (head.split(b" ", 2)[1].decode() if head else "none"))
        return idle

    def step_second_start(self):
        second = self.demo.start_launcher(["orvelplay://show/0.103"], self.start_env())
        self.demo.launchers.remove(second)
        try:
            code = second.wait(60)
        except subprocess.TimeoutExpired:
            second.kill()
            second.wait()
            raise AssertionError("the second start did not end")
        if code != 0:
            raise AssertionError("the second start ended with %d" % code)
        self.count("second_starts")

    def start_env(self):
        return {"DISPLAY": self.display.name, "LANG": "en_US.UTF-8", "ASAN_OPTIONS": ASAN_OPTIONS,
                "NO_AT_BRIDGE": "1", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}

    # ---- the run ----

    def run_step(self, name, step, record):
        begin = time.monotonic()
        try:
            result = step()
            record[name] = round(time.monotonic() - begin, 2)
            return result
        except Exception as error:
            record[name] = "FAIL"
            self.count("fail_" + name)
            frames = "".join(traceback.format_tb(error.__traceback__)[-4:])
            self.faults.write("round %d %s at %.0f s: %s\n%s\n" % (
                self.round, name, time.monotonic() - self.started, str(error).split("\n")[0], frames))
            self.faults.flush()
            try:
                self.shot(self.main, "fault-%d-%s" % (self.round, name))
            except Exception:
                pass
            # Back to a known state: every popup closed, the main window up.
            self.display.run("xdotool", "key", "Escape")
            self.display.run("xdotool", "windowactivate", self.main)
            return None

    def soak(self):
        self.demo.start_server()
        self.launcher = self.demo.start_launcher([], self.start_env())
        self.wait_for_log("Start PID=%d" % self.launcher.pid)
        window = self.window(dt.LOGIN_WINDOW, dt.LOGIN_SIZE)
        login = self.wait_for_request("GET /demo/page/login/?lang=")
        self.wait_for_picture(window, "1-login-page", [(60, dt.LOGIN_CAPTION_HEIGHT + 160, dt.PAGE_BAR)])
        self.main = self.sign_in(window, login[0])
        self.started = time.monotonic()
        self.sample()
        thread = threading.Thread(target=self.sampler, daemon=True)
        thread.start()
        idle = []
        end = self.started + MINUTES * 60
        try:
            while time.monotonic() < end and self.launcher.poll() is None:
                self.round += 1
                record = {"round": self.round, "t": round(time.monotonic() - self.started, 1)}
                for name, step in (("catalogue", self.step_catalogue_and_top_up), ("game", self.step_game_panel),
                                   ("search", self.step_search), ("settings", self.step_settings_and_about),
                                   ("account", self.step_account_popup), ("window", self.step_minimise_resize),
                                   ("second_start", self.step_second_start)):
                    self.run_step(name, step, record)
                for sock in idle:
                    sock.close()
                idle = self.run_step("service", self.step_local_service, record) or []
                record["marks"] = dict(self.marks)
                self.rounds.write(json.dumps(record) + "\n")
                self.rounds.flush()
        finally:
            self.stop.set()
            thread.join()
            for sock in idle:
                sock.close()
            # Quiet, then the last sample and the logs.
            time.sleep(15)
            self.sample()
            shutil.copy(os.path.join(self.demo.config_dir, "main.log"), os.path.join(OUT, "main.log"))
            shutil.copy(os.path.join(self.demo.server_dir, "requests.log"), os.path.join(OUT, "requests.log"))
            self.faults.write("launcher alive at the end: %s\n" % (self.launcher.poll() is None))
            self.faults.flush()


def stop_on_term(*_):
    raise KeyboardInterrupt


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, stop_on_term)
    soak = TSoak()
    soak.setUp()
    try:
        soak.soak()
    finally:
        soak.doCleanups()
