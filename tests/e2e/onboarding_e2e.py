#!/usr/bin/python3
"""The first start of the real program under Xvfb from an empty home, used as a person
would: through what a screen reader sees of the window (AT-SPI) and real clicks and
key presses (xdotool).

The onboarding screen shows; "Choose Folder" opens the real folder chooser, whose path
field (Ctrl+L) takes the fixture folder; the library is built from it and step 1 turns
to done; "Continue to App" leads to the library screen, which lists the songs. The
drawer's "Dark Mode" is turned off and "List View" on. After a restart the program
opens on the library screen at once, in the list form, the drawer shows the two
switches as they were left, and its library dialog lists the folder and the song count.

Runs inside its own session bus (dbus-run-session) with its own accessibility bus.
HALVERA_E2E_DISPLAY (":93") runs Xvfb on that display number instead of a free one;
HALVERA_E2E_SHOTS names a folder that receives screenshots of each stage."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e import Player, click, find_app, generate_tone, keys, log, start_xvfb, walk
from browse_e2e import BUTTON, LABEL, find_named

CONSENT = "Look up album artwork and artist pictures online?"
SWITCH = (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_MENU_ITEM,
          pyatspi.ROLE_LIST_ITEM)
ROW = (pyatspi.ROLE_LIST_ITEM,)  # a song row of the list form (a grid cell is a button)


def switch_states(app):
    """Whether the drawer's two switches that are showing are on, by name."""
    states = {}
    for node in walk(app):
        try:
            if node.name in ("Dark Mode", "List View") and node.getRole() in SWITCH:
                state = node.getState()
                if state.contains(pyatspi.STATE_SHOWING):
                    states[node.name] = state.contains(pyatspi.STATE_CHECKED)
        except Exception:
            continue
    return states


def enabled(node):
    """Whether a screen reader is told the control can be used."""
    state = node.getState()
    return state.contains(pyatspi.STATE_ENABLED) and state.contains(pyatspi.STATE_SENSITIVE)


def start_display():
    wanted = os.environ.get("HALVERA_E2E_DISPLAY")
    if not wanted:
        return start_xvfb()
    xvfb = subprocess.Popen(["Xvfb", wanted, "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while subprocess.run(["xdotool", "getmouselocation"], capture_output=True,
                         env=dict(os.environ, DISPLAY=wanted)).returncode != 0:
        if time.time() > deadline or xvfb.poll() is not None:
            raise RuntimeError(f"Xvfb did not start on {wanted}")
        time.sleep(0.2)
    return xvfb, wanted


def shot(display, name):
    folder = os.environ.get("HALVERA_E2E_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        env = dict(os.environ, DISPLAY=display)
        size = subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True, text=True)
        width, height = size.stdout.split()
        # FFmpeg's X11 grabber is installed with the test tools (ImageMagick is not).
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                        f"{width}x{height}", "-i", display, "-frames:v", "1", os.path.join(folder, name + ".png")],
                       env=env, check=False)


def wait_for(what, predicate, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.3)
    raise AssertionError(f"timed out waiting for {what}")


def showing_names(app):
    names = set()
    for node in walk(app):
        try:
            if node.getState().contains(pyatspi.STATE_SHOWING) and node.name:
                names.add(node.name)
        except Exception:
            continue
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halvera", required=True)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="halvera-onboarding-e2e-")
    env = dict(os.environ)
    env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
               XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
    music = os.path.join(root, "home", "My Tunes")
    os.makedirs(os.path.join(music, "disc"))
    generate_tone(os.path.join(music, "first.flac"), "Onboard One", "Tester", 440, 3)
    generate_tone(os.path.join(music, "second.flac"), "Onboard Two", "Tester", 330, 3)
    generate_tone(os.path.join(music, "disc", "third.flac"), "Onboard Three", "Tester", 550, 3)

    xvfb, display = start_display()
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    app_env = dict(env, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1")
    program = Player(args.halvera, app_env, display)
    try:
        app = program.start()
        find_named(app, "Welcome to 396 Halvera", (pyatspi.ROLE_HEADING, pyatspi.ROLE_LABEL))
        continue_button = find_named(app, "Continue to App", BUTTON)
        shot(display, "1-onboarding")
        # What is drawn disabled is heard disabled, from the first moment the buttons
        # can be read; a real click on "Continue to App" does nothing yet.
        heard = {name: enabled(find_named(app, name, BUTTON))
                 for name in ("Choose Folder", "Sync Artwork", "Skip", "Continue to App")}
        if heard != {"Choose Folder": True, "Sync Artwork": False, "Skip": False, "Continue to App": False}:
            raise AssertionError(f"the buttons' states as a screen reader hears them: {heard}")
        click(continue_button, display)
        time.sleep(1)
        find_named(app, "Choose Folder", BUTTON, timeout=2)
        log("the first start shows the onboarding screen")

        # The real folder chooser: its path field (Ctrl+L) takes the folder holding the
        # music folder, whose row is then the current one; "Open" chooses it.
        click(find_named(app, "Choose Folder", BUTTON), display)
        time.sleep(2)
        shot(display, "2-chooser")
        keys(display, "key", "ctrl+l")
        time.sleep(0.5)
        keys(display, "key", "ctrl+a")
        keys(display, "type", "--delay", "30", os.path.dirname(music))
        keys(display, "key", "Return")
        time.sleep(1)
        find_named(app, os.path.basename(music), (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LABEL))
        shot(display, "3-chooser-typed")
        click(find_named(app, "Open", BUTTON), display)
        wait_for("the library step to finish", lambda: "Library scan: done" in showing_names(app))
        # The scan's artwork run asks, once, whether pictures may be looked up online;
        # the answer here is no, so nothing leaves the machine.
        wait_for("the online artwork question", lambda: CONSENT in showing_names(app), 20)
        shot(display, "4-consent")
        # A screen reader names the dialog, then reads the question inside it.
        find_named(app, "Online artwork", (pyatspi.ROLE_DIALOG,))
        click(find_named(app, "Don't allow", BUTTON), display)
        wait_for("the question to close", lambda: CONSENT not in showing_names(app), 10)
        shot(display, "4-scanned")
        wait_for("Continue to App to be heard as enabled",
                 lambda: enabled(find_named(app, "Continue to App", BUTTON)), 10)
        log("the library was built from the chosen folder; online artwork refused")

        click(find_named(app, "Continue to App", BUTTON), display)
        find_named(app, "Songs", BUTTON)
        click(find_named(app, "Songs", BUTTON), display)
        for title in ("Onboard One", "Onboard Two", "Onboard Three"):
            find_named(app, f"Play {title} by Tester", BUTTON)
        shot(display, "5-library")
        log("the library screen lists the songs")

        # The drawer's switches: the light theme and the list form are chosen here and
        # must be what the next start shows.
        click(find_named(app, "Settings", BUTTON), display)
        for name in ("Dark Mode", "List View"):
            click(find_named(app, name, SWITCH), display)
        wait_for("the switches to turn", lambda: switch_states(app) == {"Dark Mode": False, "List View": True})
        keys(display, "key", "Escape")
        log("dark mode turned off and the list form chosen in the drawer")

        program.stop()
        app = program.start()
        click(find_named(app, "Songs", BUTTON), display)
        find_named(app, "Onboard Two", ROW)
        if "Continue to App" in showing_names(app):
            raise AssertionError("the onboarding screen shows after it was finished")
        shot(display, "6-restart")
        log("after a restart the program opens on the library screen, in the list form")

        # The drawer shows the switches as they were left; its library dialog shows the
        # folder and the songs.
        click(find_named(app, "Settings", BUTTON), display)
        find_named(app, "Dark Mode", SWITCH)
        states = switch_states(app)
        if states != {"Dark Mode": False, "List View": True}:
            raise AssertionError(f"the switches after a restart: {states}")
        log("the switches kept across the restart")
        shot(display, "7-drawer")
        library_entry = find_named(app, "Library", BUTTON + (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM))
        click(library_entry, display)
        find_named(app, "3 songs", (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC))
        find_named(app, "Remove " + music, BUTTON)
        time.sleep(0.5)
        shot(display, "8-library-dialog")
        click(find_named(app, "Close", BUTTON), display)
        log("the library dialog lists the folder and the song count")
        log("passed")
        return 0
    finally:
        try:
            program.stop()
        finally:
            bus.terminate()
            xvfb.terminate()


if __name__ == "__main__":
    sys.exit(main())
