#!/usr/bin/python3
"""The processor the real player uses, measured from outside the process (utime +
stime of /proc/PID/stat over a stretch of wall time), as a share of one core:

  - paused, with the window shown (Xvfb), after playing a little;
  - paused and stopped, headless (the offscreen platform: no display at all);
  - playing, with the window shown, beside what the same sound costs to decode and
    retune offline (halvera-cli render of the same file: the retuner's own cost).

Each state is measured after the player has settled in it (the output keeps its sound
server stream a few seconds after the sound stops). For each it also prints the
context switches per second (how often the process's threads wake) and the threads
that woke most, so that a figure above its target says where to look.

Targets: idle under 0.1 % of a core; playing no more than the retuner's cost plus 3 %.
The figures are shares of wall time: on a machine busy with other work a thread may
wait for a processor, but it does not use more of it; the load average is printed.

Usage: idle-bench [--seconds N] (60 by default). Needs the private sound server of
scripts/bench (the player's sound goes to its null sink)."""

import argparse
import os
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import player_process as pp  # noqa: E402

TRACK_SECONDS = 90


def measure(player, seconds, label):
    """The share of one core the process used over `seconds`, its wake-ups per second,
    and a note of the threads that woke most."""
    before = pp.threads(player.pid)
    total_before = pp.cpu_ticks(player.pid)
    start = time.monotonic()
    time.sleep(seconds)
    total_after = pp.cpu_ticks(player.pid)
    wall = time.monotonic() - start
    after = pp.threads(player.pid)
    share = 100.0 * (total_after - total_before) / pp.CLOCK_TICKS / wall
    woke = []
    for tid, (name, ticks, switches) in after.items():
        old = before.get(tid, (name, 0, 0))
        woke.append((switches - old[2], ticks - old[1], name, tid))
    woke.sort(reverse=True)
    wakeups = sum(w[0] for w in woke) / wall
    busiest = ", ".join(f"{name} ({tid}) {count / wall:.1f}/s {100.0 * ticks / pp.CLOCK_TICKS / wall:.2f}%"
                        for count, ticks, name, tid in woke[:5] if count > 0)
    pp.note(f"{label}: {share:.3f} % of a core, {wakeups:.1f} wake-ups/s; most woken: {busiest or 'none'}")
    return share, wakeups


def start_playing(player):
    # Repeat-one, so that the track never runs out while playing is measured.
    player.set("LoopStatus", "Track")
    player.player.Play()
    if not player.wait_for(lambda: player.status() == "Playing", 60):
        raise RuntimeError("the player did not start playing")
    if not player.wait_for(lambda: player.position() > 1.0, 30):
        raise RuntimeError("the position does not move while playing")


def run_state(args, home, window, states):
    session = pp.Session(window)
    player = None
    figures = {}
    try:
        player = pp.Player(args.halvera, home, session)
        # The window and the library settle first (the library loads after the window).
        time.sleep(5)
        start_playing(player)
        for state in states:
            if state == "playing":
                player.player.Play()
                if not player.wait_for(lambda: player.status() == "Playing", 10):
                    raise RuntimeError("the player did not play again")
                time.sleep(2)
            elif state == "paused":
                player.player.Pause()
                player.wait_for(lambda: player.status() == "Paused", 10)
                time.sleep(args.settle)
            elif state == "stopped":
                player.player.Stop()
                player.wait_for(lambda: player.status() == "Stopped", 10)
                time.sleep(args.settle)
            label = f"{'window' if window else 'headless'} {state}"
            figures[state] = measure(player, args.seconds, label)
    finally:
        if player:
            player.stop()
        session.close()
    return figures


def render_cost(cli, home, source):
    """The processor share of one core that decoding and retuning the file costs offline,
    per second of its sound."""
    out = os.path.join(home.root, "rendered.wav")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([cli, "render", source, out], env=home.env, check=True, capture_output=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return 100.0 * cpu / TRACK_SECONDS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halvera", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--seconds", type=float, default=float(os.environ.get("IDLE_BENCH_SECONDS", 60)))
    parser.add_argument("--settle", type=float, default=5.0)
    args = parser.parse_args()
    if subprocess.run(["pactl", "info"], capture_output=True).returncode != 0:
        print("idle-bench: no sound server reachable; run it through scripts/bench", file=sys.stderr)
        return 1

    home = pp.Home("halvera-idle-")
    try:
        track = os.path.join(home.music, "tone.flac")
        pp.ffmpeg("-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={TRACK_SECONDS},volume=0.5",
                  "-ac", "2", "-metadata", "title=Idle Tone", "-metadata", "artist=Bench", track)
        home.scan(args.cli)
        pp.note(f"load average at the start: {pp.load_average()}")

        window = run_state(args, home, True, ["paused", "playing"])
        headless = run_state(args, home, False, ["paused", "stopped"])
        retune = render_cost(args.cli, home, track)

        pp.result("idle_window_paused_cpu", window["paused"][0], "%")
        pp.result("idle_window_paused_wakeups", window["paused"][1], "/s")
        pp.result("idle_headless_paused_cpu", headless["paused"][0], "%")
        pp.result("idle_headless_paused_wakeups", headless["paused"][1], "/s")
        pp.result("idle_headless_stopped_cpu", headless["stopped"][0], "%")
        pp.result("idle_headless_stopped_wakeups", headless["stopped"][1], "/s")
        pp.result("playing_window_cpu", window["playing"][0], "%")
        pp.result("retune_offline_cpu", retune, "%")
        pp.result("playing_above_retune", window["playing"][0] - retune, "%")
        pp.note(f"load average at the end: {pp.load_average()}")
        for name, value in (("window paused", window["paused"][0]), ("headless paused", headless["paused"][0]),
                            ("headless stopped", headless["stopped"][0])):
            pp.note(f"{name}: {value:.3f} %, target < 0.1 %: {'met' if value < 0.1 else 'NOT met'}")
        extra = window["playing"][0] - retune
        pp.note(f"playing above the retuner's cost: {extra:.2f} %, target <= 3 %: {'met' if extra <= 3 else 'NOT met'}")
    finally:
        home.remove()
    return 0


if __name__ == "__main__":
    sys.exit(main())
