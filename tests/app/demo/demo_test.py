#!/usr/bin/env python3
"""The launcher's demo (scripts/demo.py) clicked through as a user would:
each test on an Xvfb of its own with openbox, windows found by name with
xdotool, clicks at window-relative places, screenshots (import -window)
probed at known places and kept under ARTEFACTS, and after each step the
lines of main.log and the requests the demo server received.

  demo_test.py BUILD_DIR ARTEFACTS [unittest arguments]
"""
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = os.path.abspath(sys.argv[1])
ARTEFACTS = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
import demo  # noqa: E402
sys.path.insert(0, demo.SERVER_DIR)
import demoscene  # noqa: E402

# The login window's caption starts with the application's title.
LOGIN_WINDOW = "Orvel Play - .*"
# The main window's caption is the title alone.
MAIN_WINDOW = "Orvel Play"
# The main window's caption height, its column (left of the browser) and
# the column's ground.
CAPTION_HEIGHT = 40
COLUMN_WIDTH = 244
COLUMN = (0x1E, 0x1F, 0x27)
# Colours of the demo's pages.
PAGE_BAR = (0x2E, 0x6B, 0xE6)
PAGE_BACKGROUND = (0xF4, 0xF6, 0xFB)
# The launch page's panel of a finished cloud session.
RESULT = tuple(int(demoscene.RESULT_COLOUR[i:i + 2], 16) for i in (1, 3, 5))
# The first demo game: its id and picture colour.
GAME_ID, GAME_COLOUR = demoscene.GAMES[0][0], demoscene.GAMES[0][2]
# The login and the progress windows' sizes.
LOGIN_SIZE = (500, 340)
# The login window's caption row (96 dpi), above the page or the panel of
# every login state: its ground (between the active window's 24 24 27 and
# the inactive one's 1E 1F 27), the title's strokes from 20 units in, the
# close button's cross 8 units from the right edge.
LOGIN_CAPTION_HEIGHT = 40
LOGIN_CAPTION = (0x21, 0x22, 0x27)
# The login page element's ground under its cover and error panel.
LOGIN_GROUND = (0x28, 0x28, 0x30)
PROGRESS_SIZE = (524, 256)
# The progress window's gauge track and dialog ground.
GAUGE = (0x00, 0x00, 0x00)
DIALOG = (0x1E, 0x1F, 0x27)
# The tariff gauge in the main window's column (96 dpi): a ring of radius
# 44 round (122, 164) whose arc runs clockwise from the top for the part of
# the plan's minutes left (420 of 600: 70 %, to 162 degrees), its colour
# going from (142, 149, 214) to (112, 144, 246); beyond the arc's end the
# ring's track in the grey of the demo's plan family (the stand-in art),
# inside the ring, above the hours, the tariff panel's ground.
GAUGE_ARC = [(122, 120, (142, 149, 214)), (166, 164, (131, 147, 226)), (122, 208, (119, 146, 238)),
             (80, 175, (112, 144, 246))]
GAUGE_TRACK = [(78, 164, (0x60, 0x60, 0x64)), (100, 126, (0x60, 0x60, 0x64))]
GAUGE_GROUND = [(100, 140, (0x2A, 0x2A, 0x2E)), (144, 140, (0x2A, 0x2A, 0x2E))]
# The game panel over a game's page (96 dpi): 970 wide, centred over the
# browser (right of the column), 29 below the caption, 90 high; its ground,
# its choice row (the region and server buttons, 22 high) 55 below its top,
# and its green cloud-play button at the right.
PANEL_WIDTH, PANEL_TOP, PANEL_HEIGHT = 970, CAPTION_HEIGHT + 29, 90
PANEL_GROUND = (0x24, 0x24, 0x27)
CHOICE_TOP = PANEL_TOP + 55
CHOICE_BUTTON = (0x3C, 0x3C, 0x40)
CLOUD_BUTTON = (0x4C, 0xAF, 0x50)
# The game page's ping line once the launcher answered with a figure.
PING = tuple(int(demoscene.PING_COLOUR[i:i + 2], 16) for i in (1, 3, 5))
# The settings button: 32 square, 14 left of the caption buttons (close,
# maximize and minimize, 32 wide, 5 apart, 8 from the right edge), 4 from
# the top.
SETTINGS_BUTTON_RIGHT = 8 + 3 * 32 + 2 * 5 + 14
# The settings panel over the browser: its dialog 604 wide, centred, 66
# below the caption; the update line's combo box 30 inside it, 48 below its
# top, 37 high; the dialog's ground and the combo box's.
SETTINGS_DIALOG_TOP = CAPTION_HEIGHT + 66
LINE_COMBO_TOP = SETTINGS_DIALOG_TOP + 48
DIALOG_GROUND = (0x2A, 0x2A, 0x2E)
# The combo box's list and the restart question: a window of their own.
POPUP_WINDOW = "QuarrowShowcase"
QUESTION_SIZE = (540, 200)
# The column's catalogue and top-up menu buttons (96 dpi, below the tariff
# panel of the demo's plan): where a click lands on each.
CATALOGUE_BUTTON = (90, 357)
TOP_UP_BUTTON = (90, 399)
# The search button: 32 square, left of the settings button.
SEARCH_BUTTON_RIGHT = SETTINGS_BUTTON_RIGHT + 32 + 14
# The folder where the launcher's InterCom socket goes when its runtime
# folder cannot hold it: shared by every launcher of the user, so a demo
# must leave nothing there.
SHARED_SOCKET_FOLDER = "/tmp/.X-%d-InterCom" % os.getuid()
# How long a step may take (s); a step that does not arrive fails with the
# logs' tails and, when gdb is there, the main-thread stack of each launcher
# that still runs.
STEP_LIMIT = 60


class TDisplay:
    """An Xvfb with openbox, stopped by process id."""

    def __init__(self):
        read, write = os.pipe()
        # -noreset: a server that resets when its last client leaves drops
        # the connections of clients starting at that moment. Clients reach
        # it on its abstract socket alone (-nolisten unix), so that a server
        # killed outright leaves no socket file in /tmp/.X11-unix; with
        # -displayfd it writes no lock file either.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-nolisten", "unix", "-noreset"], pass_fds=(write,),
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            piece = os.read(read, 16)
            if not piece:
                break
            number += piece
        os.close(read)
        self.name = ":" + number.decode().strip()
        # openbox writes its log and session under the home it is given: a
        # folder of the display's own, so that the user's home is left alone.
        self.home = tempfile.mkdtemp(prefix="qs-display-")
        self.wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.name, HOME=self.home,
                                                         XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                                                         XDG_CONFIG_HOME=os.path.join(self.home, ".config")),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, *args):
        return subprocess.run(list(args), env=dict(os.environ, DISPLAY=self.name), capture_output=True,
                              text=True).stdout

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            process.wait()
        shutil.rmtree(self.home, ignore_errors=True)


class DemoCase(unittest.TestCase):
    """A demo on its own display, torn down after the test."""
    # The update line the demo starts on.
    line = "main"

    def setUp(self):
        # Undone in reverse order, also when a later step fails.
        self.root = tempfile.mkdtemp(prefix="qs-demo-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.display = TDisplay()
        self.addCleanup(self.display.close)
        self.demo = demo.TDemo(BUILD, os.path.join(self.root, "demo"), self.line)
        # After the launchers are stopped (killed, some of them).
        self.addCleanup(self.check_no_socket_in_shared_folder)
        self.addCleanup(self.demo.teardown)
        self.demo.setup()
        self.shots = os.path.join(ARTEFACTS, self.id().rpartition(".")[2])
        shutil.rmtree(self.shots, ignore_errors=True)
        os.makedirs(self.shots)

    # ---- helpers ----

    def socket_name(self):
        """The name of the demo launcher's InterCom socket: after the MD5 of
        its program folder (the name of its configuration folder)."""
        return "QuarrowV5_" + os.path.basename(self.demo.config_dir.rstrip("/"))

    def check_no_socket_in_shared_folder(self):
        """The launcher's socket lay in the demo's runtime folder, however
        deep: a launcher that was killed leaves nothing in the user's shared
        socket folder."""
        left = os.path.join(SHARED_SOCKET_FOLDER, self.socket_name())
        self.assertFalse(os.path.lexists(left), "the demo left its socket " + left)

    def check_socket_in_runtime_folder(self):
        """The running launcher's socket is in the demo's runtime folder
        (under the test's temporary folder, deeper than a socket address
        holds)."""
        path = os.path.join(self.demo.home, "run", self.socket_name())
        self.wait("the launcher's socket " + path, lambda: os.path.exists(path))
        self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode))

    def start(self, extra=None):
        env = {"DISPLAY": self.display.name, "LANG": "en_US.UTF-8", "ASAN_OPTIONS": "detect_leaks=0",
               "NO_AT_BRIDGE": "1", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}
        env.update(extra or {})
        return self.demo.start_launcher([], env)

    def requests(self):
        try:
            with open(os.path.join(self.demo.server_dir, "requests.log")) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def tails(self):
        log = self.demo.log_text().splitlines()
        processes = []
        for pid in self.demo.marked_pids():
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    processes.append("%d %s" % (pid, f.read().replace(b"\0", b" ").decode(errors="replace")[:200]))
            except OSError:
                pass
        # Children of the launcher that ended unreaped: no environment to
        # read, so only their state tells.
        launchers = {process.pid for process in self.demo.launchers}
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    name, _, rest = f.read().rpartition(")")
                state, parent = rest.split()[:2]
                if state == "Z" and int(parent) in launchers:
                    processes.append("%s %s) ended, not reaped" % (entry, name))
            except (OSError, ValueError):
                pass
        return ("main.log:\n" + "\n".join(line[:300] for line in log[-25:]) + "\nrequests:\n" +
                "\n".join(self.requests()[-15:]) + "\nprocesses:\n" + "\n".join(processes) +
                "".join(main_thread_stack(pid) for pid in launchers | set(self.demo.started_pids())))

    def wait(self, what, condition):
        end = time.monotonic() + STEP_LIMIT
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > end:
                self.fail("%s did not arrive\n%s" % (what, self.tails()))
            time.sleep(0.2)

    def wait_for_log(self, text):
        self.wait('"%s" in main.log' % text, lambda: text in self.demo.log_text())

    def wait_for_request(self, start):
        return self.wait("the request " + start, lambda: [r for r in self.requests() if r.startswith(start)])

    def windows(self, name):
        return self.display.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name).split()

    def window(self, name, size=None):
        """The visible window with the name (and the size, when given)."""
        def found():
            return [w for w in self.windows(name)
                    if not size or (self.geometry(w).get("WIDTH"), self.geometry(w).get("HEIGHT")) == size]
        return self.wait("the window %s %s" % (name, size or ""), found)[0]

    def sign_in(self, window, login):
        """Clicks "Sign in as demo user" on the login page (the request
        line login) and waits for the main window with the home page."""
        self.click(window, 150, LOGIN_CAPTION_HEIGHT + 165)
        state = login.rpartition("state=")[2]
        self.wait_for_request("GET /demo/page/authcode?state=" + state)
        # The code's exchange, the session, the cookie sync, the plan.
        self.wait_for_request("POST /demo/oauth-ext/")
        self.wait_for_request("POST /demo/authdl/tolva.php?hint=Auth")
        self.wait_for_log("Authorized Uid=4242 Login=demo")
        self.wait_for_request("POST /demo/authdl/tolva.php?hint=CloudInfo")
        self.wait("the login window closed", lambda: not self.windows(LOGIN_WINDOW))
        main = self.window(MAIN_WINDOW)
        self.wait_for_request("GET /demo/page/cloud/mac")
        geometry = self.geometry(main)
        width, height = geometry["WIDTH"], geometry["HEIGHT"]
        # The column on the left, the home page's bar and ground beside it.
        self.wait_for_picture(main, "2-main-window",
                              [(COLUMN_WIDTH // 2, height // 2, COLUMN),
                               (COLUMN_WIDTH + 200, CAPTION_HEIGHT + 20, PAGE_BAR),
                               (width - 100, height - 100, PAGE_BACKGROUND)])
        self.check_tariff_gauge(main)
        return main

    def signed_in(self, extra=None):
        """The demo started (with the extra environment), signed in from its
        login page: the launcher and the main window."""
        self.demo.start_server()
        launcher = self.start(extra)
        self.wait_for_log("Start PID=%d" % launcher.pid)
        window = self.window(LOGIN_WINDOW, LOGIN_SIZE)
        login = self.wait_for_request("GET /demo/page/login/?lang=")
        # The page's "Sign in as demo user" button.
        self.wait_for_picture(window, "1-login-page", [(60, LOGIN_CAPTION_HEIGHT + 160, PAGE_BAR)])
        return launcher, self.sign_in(window, login[0])

    def check_login_caption(self, window, name):
        """The login window's caption row in the picture: its ground, the
        title's light strokes at the left and the close button's at the
        right."""
        pixel = self.shot(window, name)

        def light(left, right):
            return sum(min(pixel(x, y)) > 0x90 for x in range(left, right) for y in range(4, LOGIN_CAPTION_HEIGHT - 4))
        self.assertTrue(close(pixel(250, LOGIN_CAPTION_HEIGHT // 2), LOGIN_CAPTION), pixel(250, 20))
        self.assertGreater(light(16, 200), 50, "the title")
        self.assertGreater(light(LOGIN_SIZE[0] - 40, LOGIN_SIZE[0] - 8), 4, "the close button")

    def check_tariff_gauge(self, main):
        """The plan's gauge in the column: its arc drawn from the top round
        to 70 % (420 of 600 minutes), its track beyond it, its middle free."""
        self.wait_for_log("MainFormScaleDpi=96 ")
        self.wait_for_picture(main, "2-tariff-gauge",
                              GAUGE_ARC + GAUGE_TRACK + GAUGE_GROUND)

    def open_game(self, main):
        """Home page → "Catalogue" → the first game's page; answers the
        column's x of the page's buttons."""
        x = COLUMN_WIDTH + 24 + 130
        self.click(main, x, self.button_below(main, "3-home", x, CAPTION_HEIGHT + 60))
        self.wait_for_request("GET /demo/page/cloud/mac/catalog")
        # The catalogue's script names its games: the launcher asks for
        # their descriptions.
        for game in demoscene.GAMES:
            self.wait_for_request("GET /demo/api/quarrow/meta_xml/?id=" + game[0])
        # The first game's picture, below the page's bar.
        self.wait_for_picture(main, "4-catalogue", [(COLUMN_WIDTH + 60, CAPTION_HEIGHT + 90, GAME_COLOUR)])
        self.click(main, COLUMN_WIDTH + 60, CAPTION_HEIGHT + 90)
        self.wait_for_request("GET /demo/page/store/quarrow/game/?id=" + GAME_ID)
        self.wait_for_picture(main, "5-game-page", [(COLUMN_WIDTH + 100, CAPTION_HEIGHT + 120, GAME_COLOUR)])
        return x

    def check_game_panel(self, main):
        """The game's panel over its page: its ground, the region and the
        server buttons of its choice row (the region is the description's
        default, the server that region's one from the Shards answer), the
        cloud-play button."""
        self.wait_for_request("POST /demo/authdl/tolva.php?hint=Shards")
        width = self.geometry(main)["WIDTH"]
        left = (COLUMN_WIDTH + 1 + width - PANEL_WIDTH) // 2

        def shown():
            pixel = self.shot(main, "6-game-panel")
            if not (close(pixel(left + 12, PANEL_TOP + 10), PANEL_GROUND) and
                    close(pixel(left + PANEL_WIDTH - 130, PANEL_TOP + 30), CLOUD_BUTTON)):
                return False
            # Two buttons along the row above their captions, each with its
            # caption: light text on the button.
            buttons = runs(pixel, CHOICE_TOP + 3, left, left + PANEL_WIDTH // 2, CHOICE_BUTTON, 40)
            return len(buttons) == 2 and all(
                any(min(pixel(x, y)) > 150 for x in range(a, b) for y in range(CHOICE_TOP + 5, CHOICE_TOP + 17))
                for a, b in buttons)
        self.wait("the game panel with its region and server", shown)
        # Both came from the panel's description and server list, not from
        # a choice of the user.
        ini = self.main_ini()
        self.assertNotIn("[GameRegion]", ini)
        self.assertNotIn("[GameShards]", ini)

    def check_page_ping(self, main, x, top):
        """The game page's script had the launcher ping its host: the page
        shows the figure in its ping line below top."""
        def answered():
            pixel = self.shot(main, "7-page-ping")
            return any(close(pixel(x, y), PING) for y in range(top, self.geometry(main)["HEIGHT"], 4))
        self.wait("the ping figure on the game's page", answered)
        self.wait_for_log("TheEvent: {1054}")

    def main_ini(self):
        try:
            with open(os.path.join(self.demo.config_dir, "main.ini"), "rb") as f:
                return f.read().decode("utf-16")
        except OSError:
            return ""

    def open_settings(self, main):
        """The settings button in the caption row: the settings panel with
        its dialog and the update line's combo box."""
        width = self.geometry(main)["WIDTH"]
        self.click(main, width - SETTINGS_BUTTON_RIGHT - 16, 4 + 16)
        middle = (COLUMN_WIDTH + 1 + width) // 2
        self.wait_for_picture(main, "3-settings", [(middle - 290, SETTINGS_DIALOG_TOP + 10, DIALOG_GROUND),
                                                   (middle, LINE_COMBO_TOP + 18, CHOICE_BUTTON),
                                                   (middle + 290, SETTINGS_DIALOG_TOP + 200, DIALOG_GROUND)])
        return middle

    def choose_line(self, main, middle, row, rows):
        """Opens the update line's combo box and clicks the row of its list."""
        before = set(self.windows(POPUP_WINDOW))
        self.click(main, middle, LINE_COMBO_TOP + 18)
        popup = self.wait("the combo box's list", lambda: [w for w in self.windows(POPUP_WINDOW)
                                                           if w not in before and self.geometry(w)["WIDTH"] > 100])[0]
        geometry = self.geometry(popup)
        self.shot(popup, "4-line-list")
        self.click(popup, geometry["WIDTH"] // 2, geometry["HEIGHT"] * (2 * row + 1) // (2 * rows))

    def answer_yes(self, name):
        """Clicks the question's first ("yes") button, the light one on the
        left of its button row (50 above its bottom)."""
        question = self.window(MAIN_WINDOW, QUESTION_SIZE)
        y = QUESTION_SIZE[1] - 50
        pixel = self.shot(question, name)
        light = [x for x in range(QUESTION_SIZE[0]) if min(pixel(x, y)) > 150]
        self.assertTrue(light, "no button in the question\n" + self.tails())
        self.click(question, light[0] + 20, y)

    def check_beta_update(self, pid, picture):
        """The launcher pid on the beta line: the progress window while the
        patch comes down slowly, its gauge following the download, "KespUpdate
        OK", the launcher's end, its restart with -skipselfupdate, which
        checks for no update, and the patched files in place. Answers the
        restarted copy's pid."""
        checks = self.demo.log_text().count("KespCheckVersion")
        progress = self.window(LOGIN_WINDOW, PROGRESS_SIZE)

        # The gauge across the dialog partly filled: its fill at the left
        # end, its bare track at the right; the dialog's ground below it.
        def partly_filled():
            pixel = self.shot(progress, picture)
            return (not close(pixel(30, 115), GAUGE) and close(pixel(490, 115), GAUGE)
                    and close(pixel(262, 180), DIALOG))
        self.wait("the gauge partly filled while the patch comes down", partly_filled)
        self.wait_for_request("GET /demo/update/site/beta/update1.bpa")
        self.wait_for_log("KespUpdate OK")
        self.wait_for_log("Finish PID=%d" % pid)
        self.wait_for_log("QuarrowShowcase -skipselfupdate")
        self.assertEqual(self.data_files(), demo.DATA_NEW)
        started = self.demo.started_pids()
        restarted = started[started.index(pid) + 1:]
        self.assertEqual(len(restarted), 1, started)
        self.assertEqual(self.demo.log_text().count("KespCheckVersion"), checks)
        return restarted[0]

    def button_below(self, window, name, x, top):
        """The first row at or below top where the page's button colour
        shows at x, in a fresh picture."""
        pixel = self.shot(window, name)
        height = self.geometry(window)["HEIGHT"]
        for y in range(top, height, 4):
            if close(pixel(x, y), PAGE_BAR):
                return y + 12
        self.fail("no button in %s\n%s" % (name, self.tails()))

    def data_files(self):
        folder = os.path.join(self.demo.prog, demo.DATA_FOLDER)
        files = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name)) as f:
                files[name] = f.read()
        return files

    def geometry(self, window):
        values = {}
        for line in self.display.run("xdotool", "getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.isdigit() else value
        return values

    def click(self, window, x, y):
        self.display.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")

    def shot(self, window, name):
        """The window's picture, kept as an artefact; answers a pixel reader."""
        path = os.path.join(self.shots, name + ".ppm")
        self.display.run("import", "-window", window, "-depth", "8", path)
        with open(path, "rb") as f:
            data = f.read()
        # "P6", width, height, maximum, one blank, then the pixels.
        fields, at = [], 0
        while len(fields) < 4 and at < len(data):
            while at < len(data) and data[at:at + 1].isspace():
                at += 1
            start = at
            while at < len(data) and not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        if len(fields) < 4 or fields[0] != b"P6" or fields[3] != b"255":
            self.fail("no screenshot of %s\n%s" % (name, self.tails()))
        width, pixels = int(fields[1]), data[at + 1:]
        return lambda x, y: tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])

    def wait_for_found_game(self, popup, name):
        """Waits until the search popup lists the game: one row, the game's
        picture on the left, its title beside it."""
        def listed():
            pixel = self.shot(popup, name)
            return any(close(pixel(x, y), GAME_COLOUR) for x in range(40, 200, 8)
                       for y in range(80, self.geometry(popup)["HEIGHT"] - 8, 8))
        self.wait("the found game in the popup", listed)

    def wait_for_picture(self, window, name, probes):
        """Waits until every (x, y, colour) of the window's picture holds."""
        def matches():
            pixel = self.shot(window, name)
            return all(close(pixel(x, y), colour) for x, y, colour in probes)
        self.wait("the picture " + name, matches)


class MainLineTest(DemoCase):
    """The demo on the main update line, whose site holds no patch."""

    def test_login_page_and_sign_in(self):
        """Start with nothing to update, the local login page in the login
        window, "Sign in as demo user" taking the auth-code redirect to the
        main window with the home page; closing the main window ends the
        launcher."""
        self.demo.start_server()
        launcher = self.start()
        self.wait_for_log("Start PID=%d" % launcher.pid)
        self.wait_for_log("KespCheckVersion UPD_OK")
        self.wait_for_request("GET /demo/update/raroduz/update.php?project=qwlinux&version=")
        window = self.window(LOGIN_WINDOW, LOGIN_SIZE)
        login = self.wait_for_request("GET /demo/page/login/?lang=")
        self.assertIn("&state=", login[0])
        # Under the caption row the page's bar, its "Sign in as demo user"
        # button and background.
        self.wait_for_picture(window, "1-login-page",
                              [(250, LOGIN_CAPTION_HEIGHT + 20, PAGE_BAR), (60, LOGIN_CAPTION_HEIGHT + 160, PAGE_BAR),
                               (400, 300, PAGE_BACKGROUND)])
        self.check_login_caption(window, "1-login-page")
        main = self.sign_in(window, login[0])
        self.check_socket_in_runtime_folder()
        self.assertNotIn("Unacceptable TLS certificate", self.demo.log_text())
        # The session's cookies reached the browser's store.
        # (A write the busy browser did not answer is tried again on a later
        # tick; only one given up is lost.)
        self.assertNotIn("Unable to set cookie", self.demo.log_text())
        self.assertNotIn("Login cookies not mirrored", self.demo.log_text())
        self.assertIsNone(launcher.poll())
        # Closing the main window (Alt+F4 to the window manager) ends the
        # launcher and every process it started.
        self.display.run("xdotool", "windowfocus", "--sync", main)
        self.display.run("xdotool", "key", "alt+F4")
        self.wait_for_log("Finish PID=%d" % launcher.pid)
        self.assertEqual(launcher.wait(30), 0)
        self.wait("every process of the launcher ended",
                  lambda: not [pid for pid in self.demo.marked_pids() if demo.pid_alive(pid)])

    def test_game_panel(self):
        """Home page → Catalogue → a game's page: the game's panel shows
        over it with the game's region and server and its cloud-play
        button, and the page shows the ping figure the launcher answered."""
        launcher, main = self.signed_in()
        x = self.open_game(main)
        self.check_game_panel(main)
        self.check_page_ping(main, x, CAPTION_HEIGHT + 60 + 128 + 24)
        # The region menu lists both regions, the server menu only the
        # server of the chosen region: a shorter list.
        left = (COLUMN_WIDTH + 1 + self.geometry(main)["WIDTH"] - PANEL_WIDTH) // 2
        pixel = self.shot(main, "8-choice-row")
        buttons = runs(pixel, CHOICE_TOP + 3, left, left + PANEL_WIDTH // 2, CHOICE_BUTTON, 40)
        self.assertEqual(len(buttons), 2, buttons)
        heights = []
        for name, (a, b) in zip(("region", "server"), buttons):
            before = set(self.windows(POPUP_WINDOW))
            self.click(main, (a + b) // 2, CHOICE_TOP + 10)
            menu = self.wait("the %s menu" % name,
                             lambda: [w for w in self.windows(POPUP_WINDOW) if w not in before])[0]
            self.shot(menu, "9-%s-menu" % name)
            heights.append(self.geometry(menu)["HEIGHT"])
            self.display.run("xdotool", "key", "Escape")
            self.wait("the %s menu closed" % name, lambda: menu not in self.windows(POPUP_WINDOW))
        self.assertLess(heights[1], heights[0])
        self.assertIsNone(launcher.poll())

    def test_cache_folder_not_writable(self):
        """A cache folder the launcher cannot write (here one below a file;
        in the wild one another user owns): the caches go to the
        configuration folder and a game's page still shows its panel."""
        blocker = os.path.join(self.root, "not-a-folder")
        with open(blocker, "w"):
            pass
        launcher, main = self.signed_in({"XDG_CACHE_HOME": os.path.join(blocker, "cache")})
        self.open_game(main)
        self.check_game_panel(main)
        reserve = os.path.join(self.demo.config_dir, "Cache", "GameDescription")
        self.wait("the game descriptions' index in the configuration folder",
                  lambda: os.path.exists(os.path.join(reserve, "map.json")))
        self.assertIsNone(launcher.poll())

    def test_column_pages_and_search(self):
        """The column's "Catalogue" shows the catalogue, its top-up button
        the top-up page; the search popup finds a game by part of its title
        and Enter opens the game's page."""
        launcher, main = self.signed_in()
        self.click(main, *CATALOGUE_BUTTON)
        self.wait_for_request("GET /demo/page/cloud/mac/catalog")
        self.wait_for_picture(main, "3-column-catalogue",
                              [(COLUMN_WIDTH + 60, CAPTION_HEIGHT + 90, GAME_COLOUR)])
        self.click(main, *TOP_UP_BUTTON)
        self.wait_for_request("GET /demo/page/services/payment_steam/")
        self.wait_for_picture(main, "4-top-up", [(COLUMN_WIDTH + 200, CAPTION_HEIGHT + 20, PAGE_BAR),
                                                 (COLUMN_WIDTH + 600, CAPTION_HEIGHT + 300, PAGE_BACKGROUND)])
        before = set(self.windows(POPUP_WINDOW))
        self.click(main, self.geometry(main)["WIDTH"] - SEARCH_BUTTON_RIGHT - 16, 4 + 16)
        popup = self.wait("the search popup", lambda: [w for w in self.windows(POPUP_WINDOW)
                                                       if w not in before and self.geometry(w)["WIDTH"] > 400])[0]
        self.display.run("xdotool", "type", "--delay", "50", "harb")
        self.wait_for_request("GET /demo/api/catalog/v1/search?page=1&pageSize=20&in_quarrow=1&q=harb")

        self.wait_for_found_game(popup, "5-search")
        self.display.run("xdotool", "key", "Return")
        self.wait_for_request("GET /demo/page/store/quarrow/game/?id=" + GAME_ID)
        self.wait("the popup closed", lambda: popup not in self.windows(POPUP_WINDOW))
        self.check_game_panel(main)
        self.assertIsNone(launcher.poll())

    def test_cloud_play(self):
        """Home page → Catalogue → a game's page → "Cloud play": the launch
        page's script starts the cloud session, the cloud-game client
        stand-in shows its window, "End session" ends it and the page shows
        the session's result."""
        launcher, main = self.signed_in()
        x = self.open_game(main)
        self.check_game_panel(main)
        self.click(main, x, self.button_below(main, "5-game-page", x, CAPTION_HEIGHT + 60 + 128 + 24))
        self.wait_for_request("GET /demo/page/cloud/launch?id=" + GAME_ID)
        self.wait_for_log("OnStartCloudGame: Try start cloud game Id=%d" % demoscene.CLOUD_GAME_ID)
        self.wait_for_request("POST /demo/authdl/tolva.php?hint=CloudGameLogin")
        client = self.window("Cloud session: " + GAME_ID)
        # The client's window is its "End session" button.
        geometry = self.geometry(client)
        self.shot(client, "8-cloud-client")
        self.click(client, geometry["WIDTH"] // 2, geometry["HEIGHT"] // 2)
        self.wait("the cloud client's window closed", lambda: not self.windows("Cloud session: .*"))
        # The launch page's result panel under its text.
        def result_shown():
            pixel = self.shot(main, "9-session-result")
            return any(close(pixel(COLUMN_WIDTH + 60, y), RESULT) for y in range(CAPTION_HEIGHT + 60, 400, 4))
        self.wait("the session's result on the page", result_shown)
        folder = os.path.join(self.demo.prog, "DiduvIdovIzudi")
        with open(os.path.join(folder, "desktop.log")) as f:
            argv = f.read().splitlines()
        self.assertTrue(argv[0].startswith("start cwd="), argv)
        for argument in ("--window", "--session", "demo-session-1", "--game", GAME_ID, "--log"):
            self.assertIn(argument, [line.partition("=")[2] for line in argv[1:]])
        with open(os.path.join(folder, "session_result.json")) as f:
            result = json.load(f)
        self.assertEqual((result["session_id"], result["game_id"], result["status"]),
                         ("demo-session-1", GAME_ID, "finished"))
        self.assertIsNone(launcher.poll())

    def test_settings_beta_line(self):
        """Settings → the update line "beta" in its combo box → "Restart"
        to the question: the launcher restarts on the beta line, whose
        patch comes down under the progress window, and restarts with
        -skipselfupdate and the patched files in place."""
        launcher, main = self.signed_in()
        size = (self.geometry(main)["WIDTH"], self.geometry(main)["HEIGHT"])
        middle = self.open_settings(main)
        self.choose_line(main, middle, 1, 2)
        self.answer_yes("5-restart-question")
        self.wait_for_log("Finish PID=%d" % launcher.pid)
        self.assertEqual(launcher.wait(30), 0)
        self.assertIn("KespLine=1", self.main_ini())
        restarted = self.wait("the restart", lambda: self.demo.started_pids()[1:])[0]
        self.wait("the beta line's version check", lambda: [r for r in self.requests() if "line=beta" in r])
        self.wait("the restarted copy's version check",
                  lambda: self.demo.log_text().count("KespCheckVersion UPD_OK") == 2)
        again = self.check_beta_update(restarted, "6-progress")
        # The restarted copy signs the demo user in with the kept token and
        # shows the main window, without the login page.
        self.wait_for_log("%d Authorized Uid=4242 Login=demo" % again)
        self.window(MAIN_WINDOW, size)
        self.assertEqual(len([r for r in self.requests() if r.startswith("GET /demo/page/login/?lang=")]), 1)

    def test_no_network_then_repeat(self):
        """Without the server the login window shows the browser's "No
        network connection" panel with Repeat (a refused port: -102);
        Repeat after the server starts loads the login page."""
        launcher = self.start()
        self.wait_for_log("KespCheckVersion UPD_DOWNLOAD_ERROR")
        window = self.window(LOGIN_WINDOW, LOGIN_SIZE)
        self.wait_for_log("-102 Could not connect to 127.0.0.1")
        # Under the caption row the panel on the element's dark ground
        # without the page's bar; the grey Repeat button a little above the
        # panel's middle.
        repeat = (LOGIN_CAPTION_HEIGHT + LOGIN_SIZE[1]) // 2 - 10
        self.wait_for_picture(window, "1-no-network",
                              [(250, LOGIN_CAPTION_HEIGHT + 20, LOGIN_GROUND), (400, 300, LOGIN_GROUND)])
        self.check_login_caption(window, "1-no-network")
        pixel = self.shot(window, "1-no-network")
        self.assertFalse(close(pixel(250, repeat), LOGIN_GROUND), "no Repeat button under the panel's middle")
        self.demo.start_server()
        geometry = self.geometry(window)
        self.click(window, geometry["WIDTH"] // 2, repeat)
        self.wait_for_request("GET /demo/page/login/?lang=")
        self.wait_for_picture(window, "2-login-page",
                              [(250, LOGIN_CAPTION_HEIGHT + 20, PAGE_BAR), (400, 300, PAGE_BACKGROUND)])
        self.assertIsNone(launcher.poll())


class PortsTest(unittest.TestCase):
    """The demo's two ports are its own from set-up to tear-down, also while
    its server is down: the launcher knows them before the server starts
    (main.ini), and other tests on the machine bind and connect meanwhile."""

    def test_ports_stay_the_demos_while_the_server_is_down(self):
        root = tempfile.mkdtemp(prefix="qs-demo-")
        self.addCleanup(shutil.rmtree, root, True)
        session = demo.TDemo(BUILD, os.path.join(root, "demo"))
        self.addCleanup(session.teardown)
        session.setup()
        ports = (session.http_port, session.https_port)

        def others_bind(port):
            # What another test's server on a fixed port, or a client's
            # ephemeral port, would need.
            with socket.socket() as other:
                try:
                    other.bind(("127.0.0.1", port))
                    return True
                except OSError:
                    return False

        def refused(port):
            with socket.socket() as client:
                return client.connect_ex(("127.0.0.1", port)) != 0

        for moment in ("before the first start", "after a stop"):
            for port in ports:
                self.assertFalse(others_bind(port), "port %d taken by another %s" % (port, moment))
                self.assertTrue(refused(port), "port %d answers with no server %s" % (port, moment))
            session.start_server()
            with open(os.path.join(session.server_dir, "http.port")) as f:
                self.assertEqual(int(f.read()), session.http_port)
            with open(os.path.join(session.server_dir, "https.port")) as f:
                self.assertEqual(int(f.read()), session.https_port)
            for port in ports:
                self.assertFalse(refused(port), "the server listens on %d" % port)
            session.stop_server()


class BetaLineTest(DemoCase):
    """The demo started on the beta update line, whose site holds one patch
    (a changed and an added data file), its containers served slowly."""
    line = "beta"

    def test_update_and_restart(self):
        """The progress window, the patch, the restart with -skipselfupdate
        and the patched files in place."""
        self.demo.start_server()
        launcher = self.start()
        self.wait_for_log("KespCheckVersion UPD_OK")
        self.wait_for_request("GET /demo/update/raroduz/update.php?project=qwlinux&version=")
        self.assertTrue([r for r in self.requests() if "line=beta" in r])
        self.check_beta_update(launcher.pid, "1-progress")
        self.assertEqual(launcher.wait(30), 0)
        # The restarted copy shows the login page.
        self.window(LOGIN_WINDOW, LOGIN_SIZE)
        self.wait_for_request("GET /demo/page/login/?lang=")

    def test_server_stopped_during_download(self):
        """The server stopped during the download leaves the program folder
        as it was, and the next start updates it."""
        self.demo.start_server()
        self.start()
        self.wait_for_request("GET /demo/update/site/beta/update1.bpa")
        self.demo.stop_server()
        self.wait_for_log("KespUpdate UPD_DOWNLOAD_ERROR")
        self.window(LOGIN_WINDOW, LOGIN_SIZE)
        self.assertEqual(self.data_files(), demo.DATA_OLD)
        self.demo.stop_launchers()
        self.demo.start_server()
        again = self.start()
        self.wait_for_log("KespUpdate OK")
        self.wait_for_log("Finish PID=%d" % again.pid)
        self.assertEqual(self.data_files(), demo.DATA_NEW)


class DemoScriptTest(DemoCase):
    """scripts/demo.py itself, run as a user runs it, on the beta update
    line: its launcher updates the program folder and restarts."""
    line = "beta"

    def test_a_late_restart_on_a_busy_core_is_followed(self):
        """The restarted copy held back 3 s before its first log line (the
        test build's QS_TEST_RESTART_HOLD), the demo and its launchers on one
        core shared with two busy processes: the demo waits for the new
        copy, which starts and signs the user in, and goes on until its
        window is closed; the demo's status is that copy's."""
        # The script makes the demo's folder again itself, on ports of its
        # own; the test reads the same folder.
        self.demo.release_ports()
        core = str(max(os.sched_getaffinity(0)))
        busy = []

        def stop_busy():
            for process in busy:
                process.kill()
                process.wait()
            busy.clear()
        self.addCleanup(stop_busy)
        for _ in range(2):
            busy.append(subprocess.Popen(["taskset", "-c", core, "sh", "-c", "while :; do :; done"]))
        env = dict(os.environ, DISPLAY=self.display.name, LANG="en_US.UTF-8", ASAN_OPTIONS="detect_leaks=0",
                   NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus",
                   QS_TEST_RESTART_HOLD="3000")
        output_path = os.path.join(self.shots, "demo-output.txt")
        with open(output_path, "w") as output:
            script = subprocess.Popen(["taskset", "-c", core, sys.executable, os.path.join(demo.SOURCE, "scripts",
                                                                                         "demo.py"),
                                       "--build", BUILD, "--root", self.demo.root, "--line", "beta"],
                                      env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(end_script, script)

        def printed():
            with open(output_path) as f:
                return f.read()
        first = self.wait("the first launcher's start", self.demo.started_pids)[0]
        self.wait_for_log("KespUpdate OK")
        self.wait_for_log("Finish PID=%d" % first)
        restarted = self.wait("the restarted copy's start", lambda: self.demo.started_pids()[1:])[0]
        self.assertIsNone(script.poll(), printed())
        self.assertIn("QuarrowShowcase -skipselfupdate", self.demo.log_text())
        window = self.window(LOGIN_WINDOW, LOGIN_SIZE)
        login = self.wait_for_request("GET /demo/page/login/?lang=")
        self.wait_for_picture(window, "1-login-page", [(60, LOGIN_CAPTION_HEIGHT + 160, PAGE_BAR)])
        main = self.sign_in(window, login[0])
        self.assertIn("%d Authorized Uid=4242 Login=demo" % restarted, self.demo.log_text())
        stop_busy()
        self.check_socket_in_runtime_folder()
        self.assertIsNone(script.poll(), printed())
        self.display.run("xdotool", "windowfocus", "--sync", main)
        self.display.run("xdotool", "key", "alt+F4")
        self.wait_for_log("Finish PID=%d" % restarted)
        self.assertEqual(script.wait(60), 0, printed())
        self.assertIn("demo: the launcher restarted as process %d." % restarted, printed())


def end_script(script):
    """Ends the demo script (its own tear-down stops what it started)."""
    if script.poll() is None:
        script.send_signal(signal.SIGTERM)
    try:
        script.wait(60)
    except subprocess.TimeoutExpired:
        script.kill()
        script.wait()


def main_thread_stack(pid):
    """Where a launcher that still runs stands: its main thread's stack,
    when gdb is there to read it."""
    if not shutil.which("gdb") or not demo.pid_alive(pid):
        return ""
    trace = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread 1", "-ex", "bt 20"],
                           capture_output=True, text=True, timeout=60).stdout
    frames = [line[:200] for line in trace.splitlines() if line.startswith("#")]
    return "\nmain thread of %d:\n%s" % (pid, "\n".join(frames))


def close(pixel, colour, slack=12):
    return len(pixel) == 3 and all(abs(a - b) <= slack for a, b in zip(pixel, colour))


def runs(pixel, y, left, right, colour, shortest):
    """The [start, end) spans of row y between left and right where the
    colour shows, at least shortest long."""
    found, start = [], None
    for x in range(left, right + 1):
        inside = x < right and close(pixel(x, y), colour)
        if inside and start is None:
            start = x
        elif not inside and start is not None:
            if x - start >= shortest:
                found.append((start, x))
            start = None
    return found


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
