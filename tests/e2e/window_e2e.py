#!/usr/bin/python3
"""The real player under Xvfb, used as a person would: through what a screen reader
sees of the window (AT-SPI) and real mouse clicks (xdotool), with the sound going to
the private PulseAudio test sink, whose monitor is recorded to hear what played.

A library of generated tone files is scanned with halvera-cli. Then: press "Songs",
press a song, the playing bar shows its title and the sink hears the tone retuned to
396 Hz; choose 432 Hz in the chooser and the sink's pitch follows.

Runs inside its own session bus (dbus-run-session) with its own accessibility bus.
Exit status 77 means the sound server is missing (the test is skipped)."""

import argparse
import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

import pyatspi

RATE = 48000
TONE_HZ = 440.0
CENTS_396 = 17.616
CENTS_432 = -31.767


def log(text):
    print(text, flush=True)


def generate_tone(path, title, artist, frequency, seconds):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", f"sine=frequency={frequency}:sample_rate=44100:duration={seconds},volume=0.5",
                    "-ac", "2", "-metadata", f"title={title}", "-metadata", f"artist={artist}", path], check=True)


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        display += chunk
    os.close(read_fd)
    return xvfb, ":" + display.decode().strip()


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find_app(name, timeout=30):
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.time() + timeout
    while time.time() < deadline:
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.3)
    raise AssertionError(f"no accessible application named {name!r}")


def find(app, role, name, description=None, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for node in walk(app):
            try:
                if node.getRole() == role and node.name == name and \
                        (description is None or node.description == description):
                    state = node.getState()
                    if state.contains(pyatspi.STATE_SHOWING):
                        return node
            except Exception:
                continue
        time.sleep(0.2)
    raise AssertionError(f"nothing with role {role} named {name!r} is showing")


def click(node, display):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x = extents.x + extents.width // 2
    y = extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True,
                   env=dict(os.environ, DISPLAY=display))


def keys(display, *args):
    subprocess.run(["xdotool", *args], check=True, env=dict(os.environ, DISPLAY=display))


class Player:
    """The real program started with its window at a known size, and ended by SIGTERM."""

    def __init__(self, binary, env, display):
        self.binary, self.env, self.display = binary, env, display
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([self.binary], env=self.env)
        app = find_app("halvera")
        keys(self.display, "search", "--sync", "--name", "396 Halvera", "windowsize", "1440", "900",
             "windowmove", "0", "0")
        time.sleep(1)
        return app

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


def record(sink, seconds):
    """Records the sink's monitor: mono 16-bit samples at 48 kHz."""
    proc = subprocess.Popen(["parec", f"--device={sink}.monitor", "--format=s16le", f"--rate={RATE}", "--channels=1",
                             "--latency-msec=20", "--raw"], stdout=subprocess.PIPE)
    wanted = int(seconds * RATE) * 2
    data = b""
    deadline = time.time() + seconds + 10
    while len(data) < wanted and time.time() < deadline:
        chunk = proc.stdout.read(min(65536, wanted - len(data)))
        if not chunk:
            break
        data += chunk
    proc.terminate()
    proc.wait()
    return struct.unpack(f"<{len(data) // 2}h", data[: len(data) // 2 * 2])


def pitch(samples):
    """The frequency of a steady tone: rising zero crossings, interpolated between samples,
    over the stretch between the first and last loud samples, so silence around it does
    not count."""
    peak = max((abs(s) for s in samples), default=0)
    if peak < 300:
        return None
    loud = [i for i, s in enumerate(samples) if abs(s) > peak // 2]
    if len(loud) < RATE // 4:
        return None
    start, end = loud[0] + RATE // 20, loud[-1] - RATE // 20
    crossings = []
    for i in range(max(start, 1), end):
        a, b = samples[i - 1], samples[i]
        if a < 0 <= b:
            crossings.append(i - 1 + (-a) / (b - a))
    if len(crossings) < 10:
        return None
    return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


def expect_pitch(sink, cents, what):
    expected = TONE_HZ * 2 ** (cents / 1200)
    samples = record(sink, 1.5)
    log(f"recorded {len(samples)} samples, peak {max(abs(s) for s in samples) if samples else 0}")
    heard = pitch(samples)
    log(f"{what}: heard {heard} Hz, expected {expected:.3f} Hz")
    if heard is None or abs(heard - expected) / expected > 0.002:
        raise AssertionError(f"{what}: the sink heard {heard} Hz, not {expected:.3f} Hz")


def mark_onboarding_done(config_dir):
    path = os.path.join(config_dir, "halvera", "preferences.conf")
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    at = lines.index("[General]") + 1 if "[General]" in lines else 0
    if at == 0:
        lines[0:0] = ["[General]"]
        at = 1
    lines.insert(at, "onboardingCompleted_halvera396=true")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halvera", required=True)
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()

    sink = os.environ.get("HALVERA_TEST_SINK")
    if not sink or subprocess.run(["pactl", "info"], capture_output=True).returncode != 0:
        log("no private sound server: skipped")
        return 77

    root = tempfile.mkdtemp(prefix="halvera-e2e-")
    env = dict(os.environ)
    env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
               XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
    music = os.path.join(root, "music")
    for d in (env["HOME"], music):
        os.makedirs(d)
    generate_tone(os.path.join(music, "a.flac"), "E2E Tone A", "Tester", TONE_HZ, 40)
    generate_tone(os.path.join(music, "b.flac"), "E2E Tone B", "Tester", 330, 5)
    generate_tone(os.path.join(music, "c.flac"), "E2E Tone C", "Tester", 550, 5)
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
    player = subprocess.Popen([args.halvera], env=app_env)
    try:
        app = find_app("halvera")
        log("the window is on the accessibility bus")
        # Maximise the window on the virtual screen so everything is on screen.
        subprocess.run(["xdotool", "search", "--sync", "--name", "396 Halvera", "windowsize", "1440", "900",
                        "windowmove", "0", "0"], env=dict(os.environ, DISPLAY=display), check=True)
        time.sleep(1)

        click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Songs"), display)
        # The grid form by default: each card is a button "Play TITLE by ARTIST".
        click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Play E2E Tone A by Tester"), display)
        find(app, pyatspi.ROLE_LABEL, "E2E Tone A", description="Now playing")
        find(app, pyatspi.ROLE_PUSH_BUTTON, "Pause")
        log("the playing bar shows the song")
        time.sleep(1.0)
        expect_pitch(sink, CENTS_396, "396 Hz")

        click(find(app, pyatspi.ROLE_PUSH_BUTTON, "396 Hz"), display)
        click(find(app, pyatspi.ROLE_LIST_ITEM, "432 Hz"), display)
        find(app, pyatspi.ROLE_PUSH_BUTTON, "432 Hz")  # the labels follow; the chooser stays open
        time.sleep(0.5)
        expect_pitch(sink, CENTS_432, "432 Hz")
        click(find(app, pyatspi.ROLE_PUSH_BUTTON, "Done"), display)
        log("passed")
        return 0
    finally:
        player.send_signal(signal.SIGTERM)
        try:
            status = player.wait(timeout=20)
            log(f"the player ended with status {status}")
        except subprocess.TimeoutExpired:
            player.kill()
        bus.terminate()
        xvfb.terminate()


if __name__ == "__main__":
    sys.exit(main())
