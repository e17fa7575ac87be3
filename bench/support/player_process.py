"""What the benchmarks that measure the real `halvera` process from outside share: a
fresh home with a scanned music folder, a private session bus (and Xvfb for a shown
window), the player started there and driven through its MPRIS interface, and what
/proc says about the process."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import dbus

MPRIS_NAME = "org.mpris.MediaPlayer2.halvera"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
PLAYER_IFACE = "org.mpris.MediaPlayer2.Player"
PROPS_IFACE = "org.freedesktop.DBus.Properties"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def result(name, value, unit):
    print(f"RESULT {name}={value:.4f} {unit}", flush=True)


def note(text):
    print(f"# {text}", flush=True)


def load_average():
    with open("/proc/loadavg", encoding="ascii") as f:
        return " ".join(f.read().split()[:3])


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


class Home:
    """A temporary home: data, configuration and cache folders, and a music folder."""

    def __init__(self, prefix):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.music = os.path.join(self.root, "music")
        self.env = dict(os.environ)
        self.env.update(HOME=os.path.join(self.root, "home"), XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"), XDG_CACHE_HOME=os.path.join(self.root, "cache"))
        for d in (self.env["HOME"], self.music, self.env["XDG_CONFIG_HOME"], self.env["XDG_CACHE_HOME"]):
            os.makedirs(d, exist_ok=True)

    def scan(self, cli):
        """Builds the library of the music folder with halvera-cli, says no to the online
        artwork question and marks the listener as past onboarding and the rating prompt,
        so that the window opens on the library with no dialog over it."""
        scan = subprocess.run([cli, "scan", self.music], env=self.env, capture_output=True, text=True)
        if scan.returncode != 0:
            raise RuntimeError(f"the scan failed: {scan.stderr}")
        subprocess.run([cli, "catalogue", "deny"], env=self.env, capture_output=True, check=True)
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "halvera", "preferences.conf")
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        if "[General]" not in lines:
            lines[0:0] = ["[General]"]
        at = lines.index("[General]") + 1
        lines[at:at] = ["onboardingCompleted_halvera396=true", "hasRatedApp=true", "isListView=true"]
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Session:
    """A private session bus, and with `window` an Xvfb display and an accessibility bus."""

    def __init__(self, window, accessibility=False):
        self.processes = []
        self.env = {}
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        self.processes.append(bus)
        self.address = bus.stdout.readline().decode().strip()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        if window:
            read_fd, write_fd = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1440x900x24",
                                     "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            os.close(write_fd)
            display = b""
            while not display.endswith(b"\n"):
                chunk = os.read(read_fd, 16)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                display += chunk
            os.close(read_fd)
            self.processes.append(xvfb)
            self.env.update(DISPLAY=":" + display.decode().strip(), QT_QPA_PLATFORM="xcb")
            if accessibility:
                a11y = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                        env=dict(os.environ, **self.env), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                self.processes.append(a11y)
                self.env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
                time.sleep(1)
        else:
            self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.bus = dbus.bus.BusConnection(self.address)

    def close(self):
        for p in reversed(self.processes):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


class Player:
    """The real program, started on a home and a session, driven through MPRIS."""

    def __init__(self, binary, home, session, log_path=None):
        env = dict(home.env, **session.env)
        env.pop("QT_QUICK_BACKEND", None)
        env.pop("QSG_RENDER_LOOP", None)
        self.log = open(log_path, "w", encoding="utf-8") if log_path else subprocess.DEVNULL
        self.proc = subprocess.Popen([binary], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.bus = session.bus
        deadline = time.time() + 180
        while not self.bus.name_has_owner(MPRIS_NAME):
            if time.time() > deadline or self.proc.poll() is not None:
                raise RuntimeError("the player did not come up on the session bus")
            time.sleep(0.1)
        obj = self.bus.get_object(MPRIS_NAME, MPRIS_PATH)
        self.player = dbus.Interface(obj, PLAYER_IFACE)
        self.props = dbus.Interface(obj, PROPS_IFACE)

    def get(self, name):
        return self.props.Get(PLAYER_IFACE, name, timeout=30)

    def set(self, name, value):
        self.props.Set(PLAYER_IFACE, name, value, timeout=30)

    def status(self):
        return str(self.get("PlaybackStatus"))

    def position(self):
        return int(self.get("Position")) / 1e6

    def metadata(self):
        return self.get("Metadata")

    def wait_for(self, what, timeout=30.0, step=0.05):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if what():
                return True
            time.sleep(step)
        return False

    def stop(self, timeout=30):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.log is not subprocess.DEVNULL:
            self.log.close()


def cpu_ticks(pid, tid=None):
    """utime + stime of the process (or of one of its threads), in clock ticks."""
    path = f"/proc/{pid}/stat" if tid is None else f"/proc/{pid}/task/{tid}/stat"
    with open(path, encoding="ascii", errors="replace") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def threads(pid):
    """{tid: (name, cpu ticks, context switches)} of the process's threads now."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm", encoding="utf-8", errors="replace") as f:
                name = f.read().strip()
            switches = 0
            with open(f"/proc/{pid}/task/{tid}/status", encoding="ascii", errors="replace") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            out[tid] = (name, cpu_ticks(pid, tid), switches)
        except (FileNotFoundError, ProcessLookupError):
            continue
    return out


def status_field(pid, field):
    with open(f"/proc/{pid}/status", encoding="ascii", errors="replace") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def resident_kib(pid):
    return status_field(pid, "VmRSS")


def thread_count(pid):
    return status_field(pid, "Threads")


def fd_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))
