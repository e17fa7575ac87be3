#!/usr/bin/python3
"""The real player under Xvfb with a real window manager (openbox), as on a desktop.

Checks, each a function of its own (`CHECKS` at the end lists them):
- starting the player a second time brings the running window back in the state it
  had: maximised, full screen, or at its own size and place, minimised or not;
- `halvera --help` while the player runs prints the usage, ends with status 0 and
  opens no second window;
- the playing queue does not scroll under the pointer when the track changes, and
  brings the current song into view once the person has left the list alone.

A library of short tagged tones is scanned with halvera-cli before the player starts
(halvera-cli is taken from beside the player unless --cli names it). The queue check
plays sound, so it needs the private test sink (scripts/sound-server.sh); without it
that check alone is left out.

The window's state is read from the X server (xprop, xwininfo) and changed through
the window manager as a pager or a panel would: _NET_WM_STATE client messages and
xdotool. The player is found on the accessibility bus (AT-SPI) as a screen reader
finds it.

Runs inside its own session bus (dbus-run-session) with its own accessibility bus.
Exit status 77 means a tool is missing (the test is skipped)."""

import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "396 Halvera"
SCREEN = (1440, 900)
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "ffmpeg", "gdbus")
MPRIS = ("org.mpris.MediaPlayer2.halvera", "/org/mpris/MediaPlayer2")
# Enough songs that the playing queue scrolls in any window this test leaves.
QUEUE_SONGS = [f"Queue Song {n:02d}" for n in range(1, 41)]
ACCESSIBILITY_BUS = "/usr/libexec/at-spi-bus-launcher"


def log(text):
    print(text, flush=True)


def wait_for(what, probe, timeout=15, interval=0.1):
    """Polls `probe` until it answers something true and returns that; fails with
    `what` and the last answer when the time is up."""
    deadline = time.time() + timeout
    answer = None
    while time.time() < deadline:
        answer = probe()
        if answer:
            return answer
        time.sleep(interval)
    raise AssertionError(f"{what}: not so after {timeout} s (last seen: {answer!r})")


# The X server and the window manager.

class Desktop:
    """Xvfb with openbox on it, an accessibility bus, and the tools that read and
    change windows there."""

    def __init__(self, home):
        self.home = home
        self.processes = []
        self.display = None

    def start(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                 "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        # openbox keeps its own files under HOME: the test's home, not the user's.
        self.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env(HOME=self.home),
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for("openbox manages the screen", lambda: "window id #" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"))
        # The accessibility bus's socket in a runtime folder of this run's own, so that
        # another run on the machine at the same time keeps its own bus.
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.processes.append(subprocess.Popen([ACCESSIBILITY_BUS, "--launch-immediately"],
                                               env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []

    def env(self, **extra):
        return dict(os.environ, DISPLAY=self.display, **extra)

    def run(self, *args):
        return subprocess.run(args, env=self.env(), capture_output=True, text=True, check=True).stdout

    def xprop(self, *args):
        return subprocess.run(["xprop", *args], env=self.env(), capture_output=True, text=True).stdout

    # Windows.

    def windows(self, title=TITLE):
        """The ids of the mapped windows with this title."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=self.env(),
                               capture_output=True, text=True).stdout.split()
        return [int(w) for w in found]

    def window(self, title=TITLE):
        return wait_for(f"one window titled {title!r}", lambda: (self.windows(title) or [None])[0], timeout=30)

    def net_wm_state(self, window):
        """The _NET_WM_STATE atoms of a window, without their prefix: {"MAXIMIZED_VERT", ...}."""
        text = self.xprop("-id", str(window), "_NET_WM_STATE")
        if "=" not in text:
            return set()
        return {atom.strip().replace("_NET_WM_STATE_", "") for atom in text.split("=", 1)[1].split(",")
                if atom.strip()}

    def iconic(self, window):
        """True when the window manager holds the window minimised (ICCCM WM_STATE)."""
        return "Iconic" in self.xprop("-id", str(window), "WM_STATE")

    def geometry(self, window):
        """The window's place on the screen and size, without the frame: (x, y, width, height)."""
        values = {}
        for line in self.run("xwininfo", "-id", str(window)).splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]))

    def change_state(self, window, add, *states):
        """Asks the window manager to add or remove states ("MAXIMIZED_VERT", "FULLSCREEN",
        ...) as a pager does: a _NET_WM_STATE client message to the root window."""
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):  # XEvent: 24 longs whatever its kind
            _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

        connection = xlib.XOpenDisplay(self.display.encode())
        if not connection:
            raise RuntimeError(f"cannot open display {self.display}")
        try:
            atoms = [xlib.XInternAtom(connection, f"_NET_WM_STATE_{s}".encode(), 0) for s in states] + [0, 0]
            event = Event()
            event.message.type = 33  # ClientMessage
            event.message.send_event = 1
            event.message.window = window
            event.message.message_type = xlib.XInternAtom(connection, b"_NET_WM_STATE", 0)
            event.message.format = 32
            # Action (0 remove, 1 add), two states, source 2: a pager acting for the user.
            for i, value in enumerate([1 if add else 0, atoms[0], atoms[1], 2, 0]):
                event.message.data[i] = value
            substructure_notify, substructure_redirect = 1 << 19, 1 << 20
            xlib.XSendEvent(connection, xlib.XDefaultRootWindow(connection), 0,
                            substructure_notify | substructure_redirect, ctypes.byref(event))
            xlib.XFlush(connection)
        finally:
            xlib.XCloseDisplay(connection)

    def minimise(self, window):
        self.run("xdotool", "windowminimize", "--sync", str(window))
        wait_for("the window is minimised", lambda: self.iconic(window))

    def place(self, window, x, y, width, height):
        self.run("xdotool", "windowsize", "--sync", str(window), str(width), str(height))
        self.run("xdotool", "windowmove", "--sync", str(window), str(x), str(y))


# The accessibility bus.

def accessible_apps(name):
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    apps = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            apps.append(app)
    return apps


def walk(node):
    """The node and everything under it, depth first. Imported when first used, as
    window_e2e needs pyatspi, whose absence skips this run."""
    from window_e2e import walk as walk_tree
    return walk_tree(node)


def top_level_windows(app):
    """The windows an accessible application shows (frames), by name."""
    names = []
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None:
            names.append(child.name)
    return names


# The program.

class Player:
    """The real program on the desktop, ended by SIGTERM."""

    def __init__(self, binary, env, desktop):
        self.binary, self.env, self.desktop = binary, env, desktop
        self.proc = None

    def app_env(self):
        return dict(self.env, DISPLAY=self.desktop.display, QT_QPA_PLATFORM="xcb",
                    QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")

    def start(self):
        self.proc = subprocess.Popen([self.binary], env=self.app_env())
        wait_for("the player is on the accessibility bus", lambda: accessible_apps("halvera"), timeout=60)
        window = self.desktop.window()
        wait_for("the window manager manages the window",
                 lambda: "_NET_FRAME_EXTENTS" in self.desktop.xprop("-id", str(window), "_NET_FRAME_EXTENTS")
                 and "=" in self.desktop.xprop("-id", str(window), "_NET_FRAME_EXTENTS"))
        return window

    def start_again(self, *args):
        """A second start of the program, run to its end: (status, output, errors)."""
        done = subprocess.run([self.binary, *args], env=self.app_env(), capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if not self.proc:
            return
        self.proc.send_signal(signal.SIGTERM)
        try:
            status = self.proc.wait(timeout=20)
            log(f"the player ended with status {status}")
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the player did not end on SIGTERM")
        finally:
            self.proc = None


# The checks.

MAXIMISED = ("MAXIMIZED_VERT", "MAXIMIZED_HORZ")


def check_second_start_keeps_the_window_state(desktop, player, window):
    """Maximised, full screen or placed by hand; minimised or only behind: a second
    start brings the window back exactly so."""

    def maximise():
        desktop.change_state(window, True, *MAXIMISED)
        wait_for("the window is maximised", lambda: set(MAXIMISED) <= desktop.net_wm_state(window))

    def full_screen():
        desktop.change_state(window, True, "FULLSCREEN")
        wait_for("the window is full screen", lambda: "FULLSCREEN" in desktop.net_wm_state(window))

    def placed():
        desktop.place(window, 130, 90, 900, 600)
        wait_for("the window has its size", lambda: desktop.geometry(window)[2:] == (900, 600))

    def normal():
        desktop.change_state(window, False, *MAXIMISED)
        desktop.change_state(window, False, "FULLSCREEN")
        wait_for("the window is neither maximised nor full screen",
                 lambda: not ({"FULLSCREEN", *MAXIMISED} & desktop.net_wm_state(window)))

    cases = [
        # name, set-up, the states it leaves, minimise before the second start
        ("maximised, minimised", maximise, set(MAXIMISED), True),
        ("maximised, not minimised", maximise, set(MAXIMISED), False),
        ("full screen, minimised", full_screen, {"FULLSCREEN"}, True),
        ("placed by hand, minimised", placed, set(), True),
    ]
    for name, set_up, states, minimise in cases:
        log(f"case: {name}")
        normal()
        set_up()
        time.sleep(0.5)  # let the program take in the new state before it is changed again
        before = desktop.geometry(window)
        if minimise:
            desktop.minimise(window)
        status, _, errors = player.start_again()
        # The second start waits a moment for the running player's answer; a player busy
        # drawing may answer later and still raise its window, which is what counts.
        if status != 0 or "already running" not in errors:
            raise AssertionError(f"{name}: the second start ended with {status}: {errors}")
        wait_for(f"{name}: the window is shown again", lambda: not desktop.iconic(window))
        time.sleep(1.0)  # a state the program changed late would show by now
        shown = desktop.net_wm_state(window)
        kept = {"FULLSCREEN", *MAXIMISED} & shown
        if kept != states or "HIDDEN" in shown:
            raise AssertionError(f"{name}: the window came back with the states {sorted(shown)}, "
                                 f"not {sorted(states)}")
        after = desktop.geometry(window)
        if after != before:
            raise AssertionError(f"{name}: the window came back at {after}, not at {before}")
        if desktop.windows() != [window]:
            raise AssertionError(f"{name}: windows titled {TITLE!r}: {desktop.windows()}")
        log(f"  kept {sorted(kept) or 'normal'} at {after}")
    normal()


def check_help_while_running(desktop, player, window):
    """`halvera --help` and `--version` with a player running answer on the console and
    open nothing."""
    for option, start in (("--help", "usage: halvera"), ("--version", "halvera ")):
        status, out, errors = player.start_again(option)
        if status != 0 or not out.startswith(start):
            raise AssertionError(f"{option}: status {status}, output {out!r}, errors {errors!r}")
        time.sleep(1.0)
        if desktop.windows() != [window]:
            raise AssertionError(f"{option}: windows titled {TITLE!r}: {desktop.windows()}")
        apps = accessible_apps("halvera")
        if len(apps) != 1 or len(top_level_windows(apps[0])) != 1:
            raise AssertionError(f"{option}: accessible players and their windows: "
                                 f"{[top_level_windows(a) for a in apps]}")
        if not player.running():
            raise AssertionError(f"{option}: the running player ended")
        log(f"  {option}: status 0, {out.splitlines()[0]!r}, still one window")


def mpris(*call):
    """One call to the player's MPRIS service on the session bus; its printed answer."""
    return subprocess.run(["gdbus", "call", "--session", "--dest", MPRIS[0], "--object-path", MPRIS[1],
                           "--method", *call], capture_output=True, text=True, timeout=20).stdout


def playing_title():
    """The title MPRIS reports for the current track while it plays, else None."""
    status = mpris("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "PlaybackStatus")
    if "Playing" not in status:
        return None
    metadata = mpris("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "Metadata")
    found = re.search(r"'xesam:title': <'([^']*)'>", metadata)
    return found.group(1) if found else None


def check_queue_holds_still_under_the_pointer(desktop, player, window):
    """A track change while the pointer rests on the scrolled playing queue leaves every
    row where it was; once the pointer has left and the quiet time has passed, the list
    brings the current song into view."""
    import pyatspi

    def pointer(x, y):
        desktop.run("xdotool", "mousemove", "--sync", str(x), str(y))

    def extents(node):
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def queue_list():
        for app in accessible_apps("halvera"):
            for node in walk(app):
                try:
                    if node.name == "Playing Queue" and node.getRole() == pyatspi.ROLE_LIST and \
                            node.getState().contains(pyatspi.STATE_SHOWING):
                        return node
                except Exception:
                    continue
        return None

    def on_screen(queue):
        """The rows wholly inside the list's box, top to bottom: ((title, y), ...). Rows
        kept ready above and below the box are left out."""
        _, top, _, height = extents(queue)
        rows = []
        for i in range(queue.childCount):
            row = queue.getChildAtIndex(i)
            try:
                if row is None or row.getRole() != pyatspi.ROLE_LIST_ITEM:
                    continue
                _, y, _, h = extents(row)
            except Exception:
                continue
            if h > 0 and y >= top and y + h <= top + height:
                rows.append((row.name, y))
        return tuple(sorted(rows, key=lambda r: r[1]))

    def settled(queue):
        """The rows on screen once two looks a moment apart agree (a scroll has ended)."""
        def same_twice():
            first = on_screen(queue)
            time.sleep(0.4)
            return first if first and first == on_screen(queue) else None
        return wait_for("the queue stands still", same_twice, timeout=20, interval=0)

    # The window at a size where the list shows a handful of its forty rows.
    desktop.place(window, 60, 40, 1000, 700)
    queue = wait_for("the playing queue is showing", queue_list, timeout=30)
    rows = wait_for("the queue shows its songs", lambda: on_screen(queue) if len(on_screen(queue)) >= 4 else None)
    x, top, width, height = extents(queue)
    inside = (x + width // 3, top + height // 2)

    # Play the second row from the top with a real click; the pointer stays on the list.
    chosen, y = rows[1]
    row_height = rows[1][1] - rows[0][1]
    desktop.run("xdotool", "mousemove", "--sync", str(inside[0]), str(y + row_height // 2), "click", "1")
    wait_for(f"{chosen!r} plays", lambda: playing_title() == chosen, timeout=20)
    pointer(*inside)

    # Scroll away from it with the wheel until the playing row and the next are well off.
    desktop.run("xdotool", "click", "--repeat", "15", "--delay", "50", "5")
    before = settled(queue)
    titles = [title for title, _ in before]
    index = QUEUE_SONGS.index(chosen)
    if set(QUEUE_SONGS[max(0, index - 2):index + 3]) & set(titles):
        raise AssertionError(f"the wheel did not scroll the queue off the playing song: {titles}")
    log(f"  {chosen!r} plays; the wheel scrolled the queue to {titles[0]!r} .. {titles[-1]!r}")

    # The next track over MPRIS, as a media key would ask for it. The pointer has not moved.
    mpris("org.mpris.MediaPlayer2.Player.Next")
    following = wait_for("the next track plays", lambda: (playing_title() or chosen) != chosen and playing_title(),
                         timeout=20)
    # Longer than the list's scroll animation: a scroll it began would show by now.
    time.sleep(3.0)
    held = settled(queue)
    if held != before:
        raise AssertionError(f"the queue moved under the pointer when {following!r} began: {before} -> {held}")
    log(f"  {following!r} began and the rows under the pointer stayed where they were")

    # The pointer leaves the list (for the app bar above it). Within the quiet time the
    # list still holds; after it, the current song comes into view.
    pointer(inside[0], top - 60)
    left = time.time()
    time.sleep(1.5)
    early = on_screen(queue)
    if time.time() - left < 3.5 and early != before:
        raise AssertionError(f"the queue moved {time.time() - left:.1f} s after the pointer left: {early}")
    wait_for(f"{following!r} comes into view after the quiet time",
             lambda: following in [title for title, _ in on_screen(queue)], timeout=20)
    shown = settled(queue)
    if following not in [title for title, _ in shown]:
        raise AssertionError(f"the queue scrolled on past {following!r}: {shown}")
    log(f"  {time.time() - left:.1f} s after the pointer left, the queue shows {following!r} "
        f"({shown[0][0]!r} .. {shown[-1][0]!r})")


CHECKS = [check_second_start_keeps_the_window_state, check_help_while_running,
          check_queue_holds_still_under_the_pointer]


def make_library(cli, env, music):
    """Short tagged tones scanned into the player's library, the first start's questions
    answered beforehand."""
    os.makedirs(music)
    for n, title in enumerate(QUEUE_SONGS):
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                        "-i", f"sine=frequency={300 + 10 * n}:sample_rate=44100:duration=30,volume=0.3",
                        "-metadata", f"title={title}", "-metadata", "artist=Queue Tester",
                        os.path.join(music, f"{n:02d}.flac")], check=True)
    scan = subprocess.run([cli, "scan", music], env=env, capture_output=True, text=True)
    if scan.returncode != 0:
        raise AssertionError(f"the scan failed: {scan.stderr}")
    subprocess.run([cli, "catalogue", "deny"], env=env, capture_output=True, check=True)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from window_e2e import mark_onboarding_done
    mark_onboarding_done(env["XDG_CONFIG_HOME"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halvera", required=True)
    parser.add_argument("--cli", help="halvera-cli; by default the one beside --halvera")
    args = parser.parse_args()
    cli = args.cli or os.path.join(os.path.dirname(os.path.abspath(args.halvera)), "halvera-cli")

    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if not os.access(ACCESSIBILITY_BUS, os.X_OK):
        missing.append(ACCESSIBILITY_BUS)
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("python3-pyatspi")
    if not os.access(cli, os.X_OK):
        missing.append(cli)
    if missing:
        log(f"missing {', '.join(missing)}: skipped")
        return 77
    checks = list(CHECKS)
    if not os.environ.get("HALVERA_TEST_SINK") or subprocess.run(["pactl", "info"],
                                                                  capture_output=True).returncode != 0:
        log("no private sound server: the playing queue check is left out")
        checks.remove(check_queue_holds_still_under_the_pointer)

    root = tempfile.mkdtemp(prefix="halvera-wm-e2e-")
    env = dict(os.environ)
    env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
               XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
    os.makedirs(env["HOME"])
    desktop = Desktop(env["HOME"])
    player = Player(args.halvera, env, desktop)
    try:
        make_library(cli, env, os.path.join(root, "music"))
        desktop.start()
        window = player.start()
        log(f"the player's window {window} is managed by openbox")
        for check in checks:
            log(f"check: {check.__name__}")
            check(desktop, player, window)
            if not player.running():
                raise AssertionError(f"the player ended during {check.__name__}")
        log("passed")
        return 0
    finally:
        try:
            player.stop()
        finally:
            desktop.stop()
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
