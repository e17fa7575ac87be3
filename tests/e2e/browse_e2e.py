#!/usr/bin/python3
"""Browsing with the real player under Xvfb, used as a person would: through what a
screen reader sees of the window (AT-SPI) and real mouse clicks and key presses
(xdotool), with the sound going to the private PulseAudio test sink.

A library of tagged tone files is scanned with halvera-cli. Then: open an album in
"Albums" (its first track number plays: the sink hears that tone retuned to 396 Hz);
search a title in the playing bar's search box and play the found song (the sink
hears it); create a playlist with the floating button and add the playing song to it
from the playing bar; stop the player, start it again, and open the playlist: the
song is still in it.

Runs inside its own session bus (dbus-run-session) with its own accessibility bus.
Exit status 77 means the sound server is missing (the test is skipped)."""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e import (CENTS_396, Player, click, expect_pitch, find_app, generate_tone, keys, log,
                        mark_onboarding_done, start_xvfb, walk)


def tagged_tone(path, title, artist, album, track, frequency, seconds):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", f"sine=frequency={frequency}:sample_rate=44100:duration={seconds},volume=0.5",
                    "-ac", "2", "-metadata", f"title={title}", "-metadata", f"artist={artist}",
                    "-metadata", f"album={album}", "-metadata", f"track={track}", path], check=True)


def showing(app, name, roles):
    """The showing node called `name` with one of `roles`, or None."""
    for node in walk(app):
        try:
            if node.name == name and node.getRole() in roles and node.getState().contains(pyatspi.STATE_SHOWING):
                return node
        except Exception:
            continue
    return None


def find_named(app, name, roles, timeout=15):
    """The showing node called `name` with one of `roles`, waited for."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        node = showing(app, name, roles)
        if node:
            return node
        time.sleep(0.2)
    raise AssertionError(f"nothing named {name!r} is showing")


def wait_gone(app, name, roles, timeout=15):
    """Waits until no showing node is called `name` with one of `roles`."""
    deadline = time.time() + timeout
    while showing(app, name, roles):
        if time.time() > deadline:
            raise AssertionError(f"{name!r} is still showing")
        time.sleep(0.1)


BUTTON = (pyatspi.ROLE_PUSH_BUTTON,)
ITEM = (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_MENU_ITEM)
FIELD = (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT, pyatspi.ROLE_EDITBAR)
LABEL = (pyatspi.ROLE_LABEL,)


def now_playing(app, title):
    find_named(app, title, LABEL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halvera", required=True)
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()

    sink = os.environ.get("HALVERA_TEST_SINK")
    if not sink or subprocess.run(["pactl", "info"], capture_output=True).returncode != 0:
        log("no private sound server: skipped")
        return 77

    root = tempfile.mkdtemp(prefix="halvera-browse-e2e-")
    env = dict(os.environ)
    env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
               XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
    music = os.path.join(root, "music")
    for d in (env["HOME"], os.path.join(music, "album")):
        os.makedirs(d)
    # The album's first track by number is the second by title and by file name.
    tagged_tone(os.path.join(music, "album", "a.flac"), "Alpha Side", "Tester", "E2E Album", "2/2", 550, 30)
    tagged_tone(os.path.join(music, "album", "b.flac"), "Beta Side", "Tester", "E2E Album", "1/2", 440, 30)
    generate_tone(os.path.join(music, "findable.flac"), "Findable Tune", "Seeker", 330, 30)
    scan = subprocess.run([args.cli, "scan", music], env=env, capture_output=True, text=True)
    if scan.returncode != 0:
        raise AssertionError(f"the scan failed: {scan.stderr}")
    # The online artwork question (answered in the onboarding run) would open over
    # the window at the player's first scan; this run has said no beforehand.
    subprocess.run([args.cli, "catalogue", "deny"], env=env, capture_output=True, check=True)
    mark_onboarding_done(env["XDG_CONFIG_HOME"])

    xvfb, display = start_xvfb()
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    app_env = dict(env, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1")
    player = Player(args.halvera, app_env, display)
    try:
        app = player.start()
        log("the window is on the accessibility bus")

        # An album opens and plays from its first track number.
        click(find_named(app, "Albums", BUTTON), display)
        click(find_named(app, "Open album E2E Album by Tester", BUTTON), display)
        now_playing(app, "Beta Side")
        find_named(app, "Back", BUTTON)
        log("the album plays its first track")
        time.sleep(1.0)
        expect_pitch(sink, CENTS_396, "album track at 396 Hz")

        # Search the title in the playing bar's box; the page shows the song's card.
        click(find_named(app, "Search", FIELD), display)
        keys(display, "type", "--delay", "60", "findable")
        keys(display, "key", "Return")
        click(find_named(app, "Play Findable Tune by Seeker", BUTTON), display)
        now_playing(app, "Findable Tune")
        log("the searched song plays")
        time.sleep(1.0)
        expect_pitch(sink, CENTS_396 + 1200 * math.log2(330 / 440), "found song")

        # A new playlist, and the playing song added to it from the playing bar.
        click(find_named(app, "Playlists", BUTTON), display)
        click(find_named(app, "New playlist", BUTTON), display)
        # The field is clicked before typing, so no key goes elsewhere while the
        # dialog is still opening on a busy machine.
        click(find_named(app, "Name", FIELD), display)
        time.sleep(0.3)
        keys(display, "type", "--delay", "60", "Road Trip")
        keys(display, "key", "Return")
        find_named(app, "Open playlist Road Trip", BUTTON)
        # The modal dialog takes the next press until its closing animation ends, as a
        # person sees it fade; the next click waits for it to be gone.
        wait_gone(app, "Name", FIELD)
        click(find_named(app, "Add to playlist", BUTTON), display)
        click(find_named(app, "Road Trip", ITEM), display)
        time.sleep(0.5)
        click(find_named(app, "Open playlist Road Trip", BUTTON), display)
        find_named(app, "Findable Tune", (pyatspi.ROLE_LIST_ITEM,))
        log("the playlist holds the song")

        player.stop()
        with open(os.path.join(env["XDG_DATA_HOME"], "halvera", "playlists.json"), encoding="utf-8") as f:
            stored = {p["name"]: [s["trackName"] for s in p["songList"]] for p in json.load(f)}
        if stored.get("Road Trip") != ["Findable Tune"]:
            raise AssertionError(f"playlists.json holds {stored}")

        app = player.start()
        click(find_named(app, "Playlists", BUTTON), display)
        click(find_named(app, "Open playlist Road Trip", BUTTON), display)
        find_named(app, "Findable Tune", (pyatspi.ROLE_LIST_ITEM,))
        log("after a restart the playlist still holds the song")
        log("passed")
        return 0
    finally:
        try:
            player.stop()
        finally:
            bus.terminate()
            xvfb.terminate()


if __name__ == "__main__":
    sys.exit(main())
