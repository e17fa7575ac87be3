#!/usr/bin/python3
"""Hours of use in one run: the real player (its window under Xvfb, on a private session
bus and accessibility bus) plays through a library of short tracks for N track changes,
with the sound going to the private sound server's null sink, whose monitor is recorded.

The library: 33 tracks of 3 to 10 seconds in every format the player reads (three
tracks in a row share a format, sample rate and channel count, so that the next track
in order is often of the same format), at sample rates from 22.05 to 96 kHz, mono and
stereo. Each track is a tone of its own with a short dip in level every half second;
the dips let the recording tell where in the track the sound is.

Track changes come from the end of a track (the player is moved to a second or two
before its end and the next track follows by itself) and from Next and Previous, in
every play mode in turn (normal, repeat-all, shuffle, repeat-one). At random moments
(seeded) it also seeks, pauses and resumes, changes the volume (MPRIS Volume), changes
the frequency (the frequency chooser of the window, through the accessibility tree and
real clicks), starts a one-minute sleep timer (the settings drawer) and changes a
folder of the library (files added and removed, which the folder watcher rescans).

It reports (RESULT lines):
  - resident memory at the start, after the first 200 changes and at the end, and its
    growth per 1,000 changes after the first 200 (a least-squares slope, also for the
    first and second half of that stretch, to show a trend);
  - file descriptors and threads at the start (after the first 200 changes) and end;
  - drift: MPRIS Position against the place in the track heard at the same moment
    (the dip before that moment, counted from the recording), at random checks;
  - the silence at every junction the player crossed by itself, less the silence the
    two files hold at their own ends, for neighbours of the same format and others;
  - stalls: a cheap MPRIS property read every 100 ms from another connection, answered
    by the player's UI thread; a read that took over 100 ms is a stall.

Usage: soak-bench [--changes N] [--seed S] [--minutes M] [--work DIR] (SOAK_CHANGES and
SOAK_SEED also set them; 2,000 changes by default; --minutes ends the run early). Needs the private sound server of scripts/bench."""

import argparse
import array
import bisect
import collections
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import player_process as pp  # noqa: E402

import dbus  # noqa: E402

RATE = 48000
SILENT = 328  # 0.01 of full scale: below this a sample counts as silence
DIP_SPACING = 0.5
FORMATS = [  # extension, ffmpeg codec arguments, a sample rate of its own (or None)
    ("flac", ["-c:a", "flac"], None),
    ("mp3", ["-c:a", "libmp3lame", "-b:a", "128k"], None),
    ("ogg", ["-c:a", "libvorbis", "-q:a", "4"], None),
    ("opus", ["-c:a", "libopus", "-b:a", "96k"], 48000),
    ("m4a", ["-c:a", "aac", "-b:a", "128k"], None),
    ("wma", ["-c:a", "wmav2", "-b:a", "128k"], None),
    ("wav", ["-c:a", "pcm_s16le"], None),
    ("aiff", ["-c:a", "pcm_s16be"], None),
    ("oga", ["-c:a", "flac", "-f", "ogg"], None),
    ("aac", ["-c:a", "aac", "-b:a", "128k"], None),
    ("ogx", ["-c:a", "libopus", "-b:a", "96k", "-f", "ogg"], 48000),
]
RATES = [44100, 48000, 32000, 22050, 96000, 44100, 48000]
FREQUENCIES = ["174 Hz", "285 Hz", "396 Hz", "417 Hz", "432 Hz", "440 Hz", "528 Hz", "639 Hz", "741 Hz", "852 Hz",
               "963 Hz"]


class Track:
    def __init__(self, index, rng, folder):
        fmt = FORMATS[(index // 3) % len(FORMATS)]
        self.ext, self.codec, own_rate = fmt
        self.rate = own_rate or RATES[(index // 3) % len(RATES)]
        self.channels = 2 if (index // 3) % 2 == 0 else 1
        self.seconds = round(rng.uniform(3.0, 10.0), 2)
        self.hz = 300 + 17 * index
        self.path = os.path.join(folder, f"{index:02d} soak tone.{self.ext}")
        self.lead = self.tail = 0.0  # the file's own silence at its start and end, seconds

    @property
    def kind(self):
        return (self.ext, self.rate, self.channels)

    def make(self):
        # Level 0.5 with a dip to 0.15 (a bell of 8 ms) at every half second after the first.
        expr = (f"0.5*(1-0.7*exp(-pow((t-{DIP_SPACING}*round(t/{DIP_SPACING}))/0.008,2))*gt(t,0.25))"
                f"*sin(2*PI*{self.hz}*t)")
        pp.ffmpeg("-f", "lavfi", "-i", f"aevalsrc='{expr}':s={self.rate}:d={self.seconds}", "-ac",
                  str(self.channels), *self.codec, "-metadata", f"title=Soak {os.path.basename(self.path)}",
                  "-metadata", "artist=Soak", "-metadata", "album=Soak", self.path)
        decoded = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", self.path, "-f", "s16le", "-ac", "1",
                                  "-ar", str(RATE), "-"], capture_output=True, check=True).stdout
        samples = array.array("h", decoded)
        first = next((i for i, s in enumerate(samples) if abs(s) >= SILENT), len(samples))
        last = next((i for i in range(len(samples) - 1, -1, -1) if abs(samples[i]) >= SILENT), -1)
        self.lead = first / RATE
        self.tail = (len(samples) - 1 - last) / RATE


class Recorder(threading.Thread):
    """The sink's monitor, mono 16-bit at 48 kHz; the last minute is kept, counted from
    the start, with the wall time each sample was captured (the earliest any chunk
    could have been, from the recent chunks' arrival)."""

    KEEP = 60 * RATE

    def __init__(self, sink):
        super().__init__(daemon=True)
        self.proc = subprocess.Popen(["parec", f"--device={sink}.monitor", "--format=s16le", f"--rate={RATE}",
                                      "--channels=1", "--latency-msec=10", "--raw"], stdout=subprocess.PIPE)
        self.samples = array.array("h")
        self.base = 0  # index of samples[0]
        self.arrivals = collections.deque(maxlen=3000)  # (wall, index after the chunk)
        self.lock = threading.Lock()
        self.running = True

    def run(self):
        pending = b""
        while self.running:
            chunk = self.proc.stdout.read1(4096) if hasattr(self.proc.stdout, "read1") else self.proc.stdout.read(960)
            if not chunk:
                break
            now = time.monotonic()
            pending += chunk
            whole = len(pending) // 2 * 2
            with self.lock:
                self.samples.frombytes(pending[:whole])
                pending = pending[whole:]
                self.arrivals.append((now, self.base + len(self.samples)))
                if len(self.samples) > 2 * self.KEEP:
                    drop = len(self.samples) - self.KEEP
                    del self.samples[:drop]
                    self.base += drop

    def stop(self):
        self.running = False
        self.proc.terminate()
        self.proc.wait()

    def index_at(self, wall):
        """The recording's index of what the sink played at monotonic time `wall`."""
        with self.lock:
            offset = min(t - n / RATE for t, n in self.arrivals)
        return int(round((wall - offset) * RATE))

    def end(self):
        with self.lock:
            return self.base + len(self.samples)

    def wait_until(self, index, timeout=5.0):
        deadline = time.monotonic() + timeout
        while self.end() < index and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.end() >= index

    def span(self, start, stop):
        with self.lock:
            a = max(0, start - self.base)
            b = max(a, min(len(self.samples), stop - self.base))
            return self.samples[a:b], self.base + a


def envelope(x, block=48):
    """Root mean square over 4 ms, every 1 ms."""
    out = []
    width = block * 4
    for at in range(0, max(0, len(x) - width), block):
        s = 0
        for v in x[at:at + width]:
            s += v * v
        out.append(math.sqrt(s / width))
    return out, width // 2


def last_dip(x):
    """The index of the middle of the last level dip in `x`, or None."""
    env, centre = envelope(x)
    if len(env) < 50:
        return None
    level = statistics.median(env)
    if level < 2 * SILENT:
        return None
    best = None
    for i in range(5, len(env) - 5):
        if env[i] < 0.6 * level and env[i] <= min(env[i - 5:i + 6]):
            if best is None or i - best > 100:
                best = i
            elif env[i] < env[best]:
                best = i
    if best is None or best >= len(env) - 10:
        return None
    # Between the blocks: the lowest point of a parabola through three.
    a, b, c = env[best - 1], env[best], env[best + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c else 0.0
    return int(round((best + shift) * 48)) + centre


def longest_silence(x):
    longest = run = 0
    for v in x:
        if -SILENT < v < SILENT:
            run += 1
            longest = max(longest, run)
        else:
            run = 0
    return longest


class StallProbe(threading.Thread):
    """Reads a cheap property every 100 ms from its own connection; the UI thread answers."""

    def __init__(self, address):
        super().__init__(daemon=True)
        self.bus = dbus.bus.BusConnection(address)
        self.props = dbus.Interface(self.bus.get_object(pp.MPRIS_NAME, pp.MPRIS_PATH), pp.PROPS_IFACE)
        self.running = True
        self.reads = 0
        self.stalls = []  # (wall, seconds, while the window was driven)
        self.failures = 0
        # Walking the accessibility tree keeps the UI thread answering it: stalls then
        # are told apart.
        self.driving = 0

    def run(self):
        self.started = time.monotonic()
        while self.running:
            start = time.monotonic()
            driving = self.driving
            try:
                self.props.Get(pp.PLAYER_IFACE, "CanControl", timeout=30)
                took = time.monotonic() - start
                self.reads += 1
                if took > 0.1:
                    self.stalls.append((start, took, driving or self.driving))
            except dbus.DBusException:
                self.failures += 1
            time.sleep(0.1)


def trend(points):
    """Least-squares slope of (x, y) points; 0 for fewer than two."""
    if len(points) < 2:
        return 0.0
    mx = statistics.fmean(p[0] for p in points)
    my = statistics.fmean(p[1] for p in points)
    den = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / den if den else 0.0


class Window:
    """The player's window through its accessibility tree, clicked with xdotool."""

    def __init__(self, display, bus_address):
        # The accessibility bus is found through the session bus this process uses.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus_address
        import pyatspi
        self.atspi = pyatspi
        self.display = display
        self.app = None

    def _app(self):
        if self.app is None:
            desktop = self.atspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == "halvera":
                    self.app = app
        return self.app

    def _walk(self, node, depth=0):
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
            yield from self._walk(child, depth + 1)

    def find(self, role, names, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for node in self._walk(self._app()):
                try:
                    if node.getRole() == role and node.name in names and \
                            node.getState().contains(self.atspi.STATE_SHOWING):
                        return node
                except Exception:
                    continue
            time.sleep(0.2)
        raise RuntimeError(f"nothing with role {role} named {names} is showing")

    def click(self, node):
        box = node.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        self.xdotool("mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, env=dict(os.environ, DISPLAY=self.display))

    def choose_frequency(self, name):
        self.click(self.find(self.atspi.ROLE_PUSH_BUTTON, FREQUENCIES))
        self.click(self.find(self.atspi.ROLE_LIST_ITEM, [name]))
        self.find(self.atspi.ROLE_PUSH_BUTTON, [name])
        self.click(self.find(self.atspi.ROLE_PUSH_BUTTON, ["Done"]))

    def start_sleep_timer(self, minutes):
        self.click(self.find(self.atspi.ROLE_PUSH_BUTTON, ["Settings"]))
        self.click(self.find(self.atspi.ROLE_PUSH_BUTTON, ["Timer"]))
        self.find(self.atspi.ROLE_TEXT, ["Minutes"])
        self.xdotool("type", "--delay", "50", str(minutes))
        self.xdotool("key", "Return")
        time.sleep(0.5)
        self.xdotool("key", "Escape")


class Soak:
    def __init__(self, args, player, recorder, probe, window, tracks, music):
        self.args, self.player, self.recorder, self.probe, self.window = args, player, recorder, probe, window
        self.rng = random.Random(args.seed)
        self.by_path = {t.path: t for t in tracks}
        self.tracks = tracks
        self.music = music
        self.changing = os.path.join(music, "changing")
        self.changing_files = []
        self.changes = 0
        self.counts = collections.Counter()
        self.drifts = []
        self.junctions = {"same": [], "other": []}
        self.samples = []  # (changes, rss KiB, fds, threads)
        self.mode_at = -1
        self.seek_in_track = False
        self.trouble = []

    # ---- what the player says ----
    def current(self):
        meta = self.player.metadata()
        url = str(meta.get("xesam:url", ""))
        path = urllib.parse.unquote(urllib.parse.urlparse(url).path) if url else ""
        return path, int(meta.get("mpris:length", 0)) / 1e6, meta.get("mpris:trackid")

    def track_of(self, path):
        if path in self.by_path:
            return self.by_path[path]
        # A copy in the changing folder: named after its original.
        stem = os.path.basename(path).split("~")[0]
        return self.by_path.get(os.path.join(self.music, stem))

    def ensure_playing(self):
        if self.player.status() == "Playing":
            return
        self.counts["restarts"] += 1
        if self.mode_at == 0:
            # The list ended in normal order: on from its first track.
            self.counts["ends of the list"] += 1
            self.player.set("LoopStatus", "Playlist")
            self.player.player.Next()
            self.player.set("LoopStatus", "None")
        self.player.player.Play()
        if not self.player.wait_for(lambda: self.player.status() == "Playing", 5):
            self.player.player.Next()
            self.player.player.Play()
            if not self.player.wait_for(lambda: self.player.status() == "Playing", 10):
                raise RuntimeError("the player does not play any more")

    def wait_change(self, before_path, before_position, timeout):
        """Waits until another track plays, or the same one again from its start."""
        deadline = time.monotonic() + timeout
        last = before_position
        stopped_since = None
        while time.monotonic() < deadline:
            # Not playing for a second: the player stopped (the end of the list, the
            # sleep timer), which is no change.
            if self.player.status() != "Playing":
                stopped_since = stopped_since or time.monotonic()
                if time.monotonic() - stopped_since > 1.0:
                    return False
                time.sleep(0.03)
                continue
            stopped_since = None
            path, _, _ = self.current()
            position = self.player.position()
            if path != before_path or position < last - 0.5:
                return True
            last = max(last, position)
            time.sleep(0.03)
        return False

    # ---- the modes ----
    def set_mode(self):
        mode = (self.changes // self.args.mode_every) % 4
        if mode == self.mode_at:
            return
        self.mode_at = mode
        name = ["normal", "repeat-all", "shuffle", "repeat-one"][mode]
        if mode == 2:
            self.player.set("LoopStatus", "None")
            self.player.set("Shuffle", dbus.Boolean(True))
        else:
            self.player.set("Shuffle", dbus.Boolean(False))
            self.player.set("LoopStatus", ["None", "Playlist", None, "Track"][mode])
        self.counts[f"mode {name}"] += 1

    # ---- one change ----
    def change_by_end(self):
        path, length, trackid = self.current()
        if not path or length <= 0 or not trackid:
            self.player.player.Next()
            return self.wait_change(path, 0, 5)
        before = self.track_of(path)
        target = max(0, int(length) - 1)
        seek_wall = time.monotonic()
        self.player.player.SetPosition(trackid, dbus.Int64(target * 1_000_000))
        remaining = length - target
        if not self.wait_change(path, target, remaining + 5):
            return False
        change_wall = time.monotonic()
        after_path, _, _ = self.current()
        after = self.track_of(after_path)
        if before and after and remaining >= 1.0:
            # The junction lies between the seek having been heard and the change seen.
            start = self.recorder.index_at(seek_wall) + int(0.5 * RATE)
            stop = self.recorder.index_at(change_wall) + int(0.6 * RATE)
            if self.recorder.wait_until(stop):
                x, _ = self.recorder.span(start, stop)
                silence = longest_silence(x) / RATE - before.tail - after.lead
                kind = "same" if before.kind == after.kind else "other"
                self.junctions[kind].append(max(0.0, silence) * 1000)
                if silence > 0.05:
                    self.trouble.append(f"change {self.changes}: {silence * 1000:.0f} ms of silence from "
                                        f"{os.path.basename(before.path)} into {os.path.basename(after.path)}")
        self.seek_in_track = False
        return True

    def change_by_command(self, previous):
        path, _, _ = self.current()
        position = self.player.position()
        # Previous well into a track may start it again: a change from its start too.
        (self.player.player.Previous if previous else self.player.player.Next)()
        if not self.wait_change(path, position, 5):
            return False
        self.seek_in_track = False
        return True

    # ---- checks ----
    def check_drift(self):
        path, length, _ = self.current()
        if self.seek_in_track or not path:
            return
        # A moment at least 0.8 s into the track (a dip has been heard) and not at its end.
        position = self.player.position()
        wait = self.rng.uniform(0.8, 2.0) - position
        if position + max(0, wait) > length - 0.4:
            return
        if wait > 0:
            time.sleep(wait)
        start = time.monotonic()
        reported = self.player.position()
        end = time.monotonic()
        if end - start > 0.06 or self.current()[0] != path:
            self.counts["drift checks skipped"] += 1
            return
        at = self.recorder.index_at((start + end) / 2)
        if not self.recorder.wait_until(at + RATE // 20):
            return
        x, first = self.recorder.span(at - int(0.8 * RATE), at)
        dip = last_dip(x)
        if dip is None:
            self.counts["drift checks without a dip"] += 1
            return
        since = (first + dip - at) / -RATE
        dips = round((reported - since) / DIP_SPACING)
        if dips < 1:
            self.counts["drift checks without a dip"] += 1
            return
        heard = dips * DIP_SPACING + since
        drift = reported - heard
        self.drifts.append(drift * 1000)
        if abs(drift) > 0.05:
            self.trouble.append(f"change {self.changes}: position {reported:.3f} s, heard {heard:.3f} s")

    def sample(self):
        pid = self.player.pid
        self.samples.append((self.changes, pp.resident_kib(pid), pp.fd_count(pid), pp.thread_count(pid)))

    # ---- what happens at random ----
    def events(self):
        r = self.rng.random
        path, length, trackid = self.current()
        if r() < 0.08 and trackid and length > 2:
            self.player.player.SetPosition(trackid, dbus.Int64(int(self.rng.uniform(0, length - 1.5)) * 1_000_000))
            self.seek_in_track = True
            self.counts["seeks"] += 1
        if r() < 0.06:
            self.player.player.Pause()
            self.player.wait_for(lambda: self.player.status() == "Paused", 5)
            time.sleep(self.rng.uniform(0.1, 1.0))
            self.player.player.Play()
            self.player.wait_for(lambda: self.player.status() == "Playing", 5)
            self.seek_in_track = True  # the check would have to know the pause
            self.counts["pauses"] += 1
        if r() < 0.08:
            self.player.set("Volume", dbus.Double(self.rng.uniform(0.3, 1.0)))
            self.counts["volume changes"] += 1
        if self.window and r() < self.args.pitch_chance:
            self.probe.driving += 1
            try:
                self.window.choose_frequency(self.rng.choice(FREQUENCIES))
                self.counts["frequency changes"] += 1
            except Exception as e:  # the window may be busy; counted, never fatal
                self.counts["frequency changes failed"] += 1
                self.trouble.append(f"change {self.changes}: frequency change failed: {e}")
            self.probe.driving -= 1
        if self.window and r() < self.args.timer_chance:
            self.probe.driving += 1
            try:
                self.window.start_sleep_timer(1)
                self.counts["sleep timers started"] += 1
            except Exception as e:
                self.counts["sleep timers failed"] += 1
                self.trouble.append(f"change {self.changes}: sleep timer failed: {e}")
            self.probe.driving -= 1
        if r() < self.args.rescan_chance:
            self.change_folder()

    def change_folder(self):
        os.makedirs(self.changing, exist_ok=True)
        if self.changing_files and (len(self.changing_files) > 4 or self.rng.random() < 0.4):
            victim = self.changing_files.pop(self.rng.randrange(len(self.changing_files)))
            os.remove(victim)
        else:
            source = self.rng.choice(self.tracks)
            copy = os.path.join(self.changing, f"{os.path.basename(source.path)}~{self.changes}{os.path.splitext(source.path)[1]}")
            shutil.copyfile(source.path, copy)
            self.changing_files.append(copy)
            self.by_path[copy] = source
        self.counts["folder changes"] += 1

    def run(self):
        self.set_mode()
        self.ensure_playing()
        self.sample()
        last_report = time.monotonic()
        deadline = time.monotonic() + 60 * self.args.minutes if self.args.minutes else None
        while self.changes < self.args.changes:
            if deadline and time.monotonic() > deadline:
                pp.note(f"stopped after {self.args.minutes} minutes, as asked")
                break
            self.set_mode()
            self.ensure_playing()
            roll = self.rng.random()
            if roll < 0.5:
                changed = self.change_by_end()
                self.counts["changes at a track's end" if changed else "track ends followed by nothing"] += 1
            else:
                changed = self.change_by_command(previous=roll > 0.93)
                self.counts["changes by Next/Previous" if changed else "commands not followed"] += 1
            if not changed:
                continue
            self.changes += 1
            if self.rng.random() < 0.3:
                self.check_drift()
            self.events()
            if self.changes % 100 == 0:
                self.sample()
            if time.monotonic() - last_report > 60:
                last_report = time.monotonic()
                s = self.samples[-1]
                pp.note(f"{self.changes} changes, resident {s[1] / 1024:.1f} MiB, {s[2]} fds, {s[3]} threads, "
                        f"{len(self.drifts)} drift checks, load {pp.load_average()}")
            if self.player.proc.poll() is not None:
                raise RuntimeError(f"the player ended (status {self.player.proc.returncode})")
        self.sample()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halvera", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--changes", type=int, default=int(os.environ.get("SOAK_CHANGES", 2000)))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("SOAK_SEED", 396)))
    parser.add_argument("--work", help="where the library and the player's log are kept (a temporary folder)")
    parser.add_argument("--minutes", type=float, default=0, help="ends the run after this long, whatever the count")
    parser.add_argument("--mode-every", type=int, default=100, help="changes between play modes")
    parser.add_argument("--pitch-chance", type=float, default=0.01)
    parser.add_argument("--timer-chance", type=float, default=0.002)
    parser.add_argument("--rescan-chance", type=float, default=0.005)
    parser.add_argument("--tracks", type=int, default=33)
    args = parser.parse_args()

    sink = os.environ.get("HALVERA_TEST_SINK")
    if not sink or subprocess.run(["pactl", "info"], capture_output=True).returncode != 0:
        print("soak-bench: no sound server reachable; run it through scripts/bench", file=sys.stderr)
        return 1

    home = pp.Home("halvera-soak-")
    if args.work:
        os.makedirs(args.work, exist_ok=True)
    log_path = os.path.join(args.work or home.root, "player.log")
    rng = random.Random(args.seed)
    tracks = [Track(i, rng, home.music) for i in range(args.tracks)]
    for t in tracks:
        t.make()
    home.scan(args.cli)
    pp.note(f"{len(tracks)} tracks, {args.changes} changes, seed {args.seed}, load average {pp.load_average()}")

    session = pp.Session(window=True, accessibility=True)
    player = recorder = probe = None
    started = time.monotonic()
    try:
        player = pp.Player(args.halvera, home, session, log_path)
        window = Window(session.env["DISPLAY"], session.address)
        window.xdotool("search", "--sync", "--name", "396 Halvera", "windowsize", "1440", "900", "windowmove", "0", "0")
        time.sleep(5)
        recorder = Recorder(sink)
        recorder.start()
        probe = StallProbe(session.address)
        probe.start()
        soak = Soak(args, player, recorder, probe, window, tracks, home.music)
        failure = None
        try:
            soak.run()
        except Exception as e:  # reported with what was measured up to then
            failure = str(e)
        report(soak, probe, time.monotonic() - started, failure, log_path)
        return 0 if failure is None else 1
    finally:
        if probe:
            probe.running = False
        if recorder:
            recorder.stop()
        if player:
            # A sanitizer build checks for leaks on the way out, which takes a while.
            player.stop(timeout=180)
            pp.note(f"the player ended with status {player.proc.returncode}")
        session.close()
        if args.work:
            shutil.copytree(home.music, os.path.join(args.work, "music"), dirs_exist_ok=True)
        home.remove()


def report(soak, probe, seconds, failure, log_path):
    if failure:
        pp.note(f"the run ended early: {failure}")
    pp.result("soak_track_changes", soak.changes, "changes")
    pp.result("soak_hours", seconds / 3600, "h")
    for what, count in sorted(soak.counts.items()):
        pp.note(f"{what}: {count}")
    samples = soak.samples
    if samples:
        start = samples[0]
        warm = next((s for s in samples if s[0] >= 200), samples[-1])
        end = samples[-1]
        pp.result("rss_start", start[1] / 1024, "MiB")
        pp.result("rss_after_200", warm[1] / 1024, "MiB")
        pp.result("rss_end", end[1] / 1024, "MiB")
        after = [(s[0], s[1] / 1024) for s in samples if s[0] >= 200]
        pp.result("rss_growth_per_1000", 1000 * trend(after), "MiB")
        half = len(after) // 2
        pp.result("rss_growth_per_1000_first_half", 1000 * trend(after[:half + 1]), "MiB")
        pp.result("rss_growth_per_1000_second_half", 1000 * trend(after[half:]), "MiB")
        pp.result("fds_after_200", warm[2], "fds")
        pp.result("fds_end", end[2], "fds")
        pp.result("threads_after_200", warm[3], "threads")
        pp.result("threads_end", end[3], "threads")
        pp.note("resident memory by hundreds of changes: "
                + " ".join(f"{s[0]}:{s[1] / 1024:.1f}" for s in samples))
        pp.note("fds and threads by hundreds of changes: " + " ".join(f"{s[0]}:{s[2]}/{s[3]}" for s in samples))
    drifts = [abs(d) for d in soak.drifts]
    pp.result("drift_checks", len(drifts), "checks")
    if drifts:
        pp.result("drift_median", statistics.median(drifts), "ms")
        pp.result("drift_worst", max(drifts), "ms")
        pp.result("drift_mean_signed", statistics.fmean(soak.drifts), "ms")
        pp.result("drift_over_50ms", sum(1 for d in drifts if d > 50), "checks")
    for kind, values in soak.junctions.items():
        pp.result(f"junctions_{kind}_format", len(values), "junctions")
        if values:
            pp.result(f"junction_silence_{kind}_format_median", statistics.median(values), "ms")
            pp.result(f"junction_silence_{kind}_format_worst", max(values), "ms")
            pp.result(f"junction_silence_{kind}_format_nonzero", sum(1 for v in values if v >= 1.0), "junctions")
    stalls = [s[1] for s in probe.stalls if not s[2]]
    driven = [s[1] for s in probe.stalls if s[2]]
    pp.result("stall_probe_reads", probe.reads, "reads")
    pp.result("stalls_over_100ms", len(stalls), "stalls")
    pp.result("stall_worst", 1000 * max(stalls) if stalls else 0.0, "ms")
    if stalls:
        pp.note("longest stalls (ms, at s of the run): " + ", ".join(
            f"{1000 * s[1]:.0f}@{s[0] - probe.started:.0f}" for s in sorted(probe.stalls, key=lambda s: -s[1])[:10]
            if not s[2]))
    pp.result("stalls_over_100ms_while_window_driven", len(driven), "stalls")
    if probe.failures:
        pp.note(f"stall probe reads that failed: {probe.failures}")
    for line in soak.trouble[:40]:
        pp.note(line)
    if len(soak.trouble) > 40:
        pp.note(f"... and {len(soak.trouble) - 40} more")
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        warnings = collections.Counter(line[:90] for line in lines if line.strip())
        for line, count in warnings.most_common(12):
            pp.note(f"player log x{count}: {line}")
    except OSError:
        pass
    pp.note(f"load average at the end: {pp.load_average()}")


if __name__ == "__main__":
    sys.exit(main())
