"""The programs measured, started as a user starts them, on the run's X server and sound server.

Melova runs from a copy in a temporary folder with its own data.mdb beside it; HOME and the
XDG folders point into that folder, so nothing of the real user's is read or written."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

# Controls of the main window, in twips from the client area's top left (15 twips = 1 px).
CONTROLS = {
    "Command5": (120, 3840, 615, 375),   # previous
    "Command3": (840, 3840, 615, 375),   # play
    "Command4": (1560, 3840, 615, 375),  # next
    "Command7": (2280, 3840, 615, 375),  # pause
    "Command6": (3000, 3840, 615, 375),  # stop
    "Label3": (1320, 4620, 5535, 255),   # file name
    "Slider1": (1320, 4350, 3855, 255),  # position
    "MSFlexGrid1": (120, 480, 6735, 3255),
}
MARKER_COLUMN_PX = 300 // 15


def px(t):
    return t // 15


class SessionBus:
    """A private D-Bus session bus, as a desktop session has one (the program may publish on it)."""

    def __init__(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("no private session bus")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


OUTPUTS = ("pulse", "sdl", "pipewire")


def output_said(line):
    """The output a line the program wrote on its terminal about its output names: "sdl",
    "pipewire" (PipeWire's own library, named without PulseAudio) or "pulse" (the sound server
    through libpulse)."""
    if "SDL" in line:
        return "sdl"
    if "PipeWire" in line and "PulseAudio" not in line:
        return "pipewire"
    return "pulse"


class Context:
    """What every program of the run shares: the build, the X screen, the sound server (PulseAudio
    or PipeWire; named `pulse` as both serve the PulseAudio protocol), the bus.

    The program picks its output itself, as for a user: the sound server's own when one
    answers. BENCH_OUTPUT=sdl runs it on SDL instead (MELOVA_AUDIO_OUTPUT), to compare; a context
    made by on(server, output) forces that output (the press table on PipeWire). Every start
    checks that the program said it chose the output measured."""

    def __init__(self, build, xserver, screen, pulse, work, bus=None):
        self.build, self.xserver, self.screen, self.pulse, self.work = build, xserver, screen, pulse, work
        self.bus = bus
        self.output = os.environ.get("BENCH_OUTPUT", "pulse")
        if self.output not in ("pulse", "sdl"):
            raise RuntimeError(f"BENCH_OUTPUT={self.output}: pulse or sdl")
        self.forced = self.output == "sdl"
        self.keep = os.environ.get("BENCH_KEEP")  # a folder for a screenshot and a recording
        if self.keep:
            os.makedirs(self.keep, exist_ok=True)

    def on(self, server, output=None):
        """The same context on another sound server; with `output`, the program is told to
        play through that one."""
        other = Context(self.build, self.xserver, self.screen, server, self.work, self.bus)
        other.output, other.forced, other.keep = self.output, self.forced, self.keep
        if output:
            if output not in OUTPUTS:
                raise RuntimeError(f"no output {output}")
            other.output, other.forced = output, True
        return other

    def env(self, home):
        e = dict(self.pulse.env)
        for k in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            e[k] = os.path.join(home, k.lower())
            os.makedirs(e[k], exist_ok=True)
        e.update(DISPLAY=self.xserver.name, QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="pulseaudio",
                 LANG="C.UTF-8", MELOVA_DB_PASSWORD="bench-password")
        e.pop("DBUS_SESSION_BUS_ADDRESS", None)
        e.pop("MELOVA_AUDIO_OUTPUT", None)
        if self.forced:
            e["MELOVA_AUDIO_OUTPUT"] = self.output
        if self.bus:
            e["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        return e


class OutputMissing(RuntimeError):
    """The program played through another output than the one measured (one it was not built with)."""

    def __init__(self, output, said):
        # The English half of what it said ("Melova: 音声出力: ... / Sound output: ...").
        self.said = said.rsplit(" / ", 1)[-1].strip() if said else "nothing about its output"
        super().__init__(f"the program did not choose the output measured ({output}); it said: {self.said}")


class Melova:
    def __init__(self, ctx, folders=(), extra_folders=0):
        self.ctx = ctx
        self.dir = tempfile.mkdtemp(prefix="melova-", dir=ctx.work)
        self.exe = os.path.join(self.dir, "melova")
        shutil.copy2(os.path.join(ctx.build, "melova"), self.exe)
        self.env = ctx.env(os.path.join(self.dir, "home"))
        db = os.path.join(self.dir, "data.mdb")
        run = lambda *a: subprocess.run(a, env=self.env, check=True, stdout=subprocess.DEVNULL)
        run(os.path.join(ctx.build, "makedb"), db)
        lib = os.path.join(ctx.build, "bench", "bench_library")
        if folders:
            run(lib, "add", db, *[f.rstrip("/") + "/" for f in folders])
        if extra_folders:
            run(lib, "folders", db, str(extra_folders))
        self.proc = None

    def start(self, wait=True):
        self.proc = subprocess.Popen([self.exe], cwd=self.dir, env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dir, "stderr"), "w"))
        self.pid = self.proc.pid
        if wait:
            self.window = self.ctx.screen.wait_window(self.pid)
            if not self.ctx.screen.answers_within(self.window, 30):
                raise RuntimeError("the window does not answer")
            self.origin = self.ctx.screen.rect(self.window)[:2]
            self.check_output()
            time.sleep(0.3)  # the first paint settles
        return self

    def check_output(self, limit=5.0):
        """The program said on its terminal that it plays through the output measured."""
        want = self.ctx.output
        end = time.monotonic() + limit
        while True:
            with open(os.path.join(self.dir, "stderr"), encoding="utf-8", errors="replace") as f:
                said = [x for x in f.read().splitlines() if "音声出力" in x]
            if said or time.monotonic() > end:
                break
            time.sleep(0.05)
        if not said or output_said(said[0]) != want:
            raise OutputMissing(self.ctx.output, said[0] if said else "")

    def area(self, name):
        left, top, width, height = CONTROLS[name]
        return (self.origin[0] + px(left), self.origin[1] + px(top), px(width), px(height))

    def click(self, name):
        x, y, w, h = self.area(name)
        return self.ctx.screen.click(x + w // 2, y + h // 2)

    def label(self):
        return self.ctx.screen.grab(*self.area("Label3"))

    def mark_first_row(self):
        """Clicks down the marker column until the first folder's marker cell changes. Each
        click is let through the window (it answers a ping after it) before its cell is looked
        at, so a busy machine does not make a click look unanswered and the next undo it."""
        x, y, _, h = self.area("MSFlexGrid1")
        column = (x + 2, y + 2, MARKER_COLUMN_PX - 4, min(h - 4, 120))

        def marked(data):
            # The mark is red (ZPixmap: blue, green, red, pad); a focus ring or a current cell that
            # moves changes the column's pixels too, so a change alone is no mark.
            return any(data[i] < 80 and data[i + 1] < 80 and data[i + 2] > 200 for i in range(0, len(data) - 3, 4))

        for dy in range(4, 100, 4):
            self.ctx.screen.click(x + MARKER_COLUMN_PX // 2, y + dy)
            self.ctx.screen.answers_within(self.window, 2)
            t = time.monotonic()
            while time.monotonic() - t < 0.5:
                if marked(self.ctx.screen.grab(*column)):
                    time.sleep(0.1)
                    return
                time.sleep(0.01)
        answers = self.ctx.screen.answers_within(self.window, 2)
        with open(os.path.join(self.dir, "stderr"), encoding="utf-8", errors="replace") as f:
            said = [x for x in f.read().splitlines() if "音声出力" not in x]
        raise RuntimeError("no folder row could be marked (the window " + ("answers" if answers else "does not answer")
                           + " pings" + (f"; it said: {' / '.join(said[-3:])}" if said else "") + ")")

    def responsive(self, limit=120):
        return self.ctx.screen.answers_within(self.window, limit)

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def quit(self):
        if self.alive():
            try:
                self.ctx.screen.close(self.window)
                self.proc.wait(10)
            except Exception:
                self.proc.send_signal(signal.SIGKILL)
                self.proc.wait(10)

    def remove(self):
        self.quit()
        shutil.rmtree(self.dir, ignore_errors=True)


class Mpv:
    """mpv as the comparison: its defaults, gapless audio, on the same sound server."""

    ARGS = ["--no-config", "--no-video", "--gapless-audio=yes", "--really-quiet", "--no-terminal"]

    def __init__(self, ctx, files=(), ipc=False, ao="pulse"):
        self.ctx = ctx
        self.dir = tempfile.mkdtemp(prefix="mpv-", dir=ctx.work)
        env = ctx.env(os.path.join(self.dir, "home"))
        args = ["mpv", *self.ARGS, f"--ao={ao}"]
        self.sock_path = os.path.join(self.dir, "ipc")
        if ipc:
            args += ["--idle=yes", f"--input-ipc-server={self.sock_path}"]
        self.proc = subprocess.Popen(args + list(files), env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.sock = None
        self.buf = b""
        self.request = 0
        if ipc:
            t = time.monotonic()
            while self.sock is None:
                try:
                    s = socket.socket(socket.AF_UNIX)
                    s.connect(self.sock_path)
                    self.sock = s
                except OSError:
                    if time.monotonic() - t > 20:
                        raise RuntimeError("mpv's IPC socket did not appear")
                    time.sleep(0.02)
            self.command("get_property", "idle-active")  # ready

    def command(self, *args):
        """Sends a command; returns the moment it was handed over, then waits for mpv's reply."""
        return self._ask(args)[0]

    def get(self, name):
        """A property's value."""
        return self._ask(("get_property", name))[1].get("data")

    def _ask(self, args):
        self.request += 1
        self.sock.sendall((json.dumps({"command": list(args), "request_id": self.request}) + "\n").encode())
        sent = time.monotonic()
        while True:
            while b"\n" not in self.buf:
                got = self.sock.recv(65536)
                if not got:
                    raise RuntimeError("mpv closed its IPC socket")
                self.buf += got
            line, self.buf = self.buf.split(b"\n", 1)
            reply = json.loads(line)
            if reply.get("request_id") == self.request:  # events and other lines pass by
                return sent, reply

    def wait(self, limit):
        self.proc.wait(limit)

    def remove(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


class MinimalWindow:
    """The floor: an empty window, or with japanese=True one that draws four captions in the
    program's font."""

    def __init__(self, ctx, japanese=False):
        self.ctx = ctx
        self.args = ["--stay"] + (["--japanese"] if japanese else [])
        self.dir = tempfile.mkdtemp(prefix="minimal-", dir=ctx.work)
        self.env = ctx.env(self.dir)
        self.exe = os.path.join(ctx.build, "bench", "bench_minimal_window")

    def start(self):
        self.proc = subprocess.Popen([self.exe] + self.args, env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        return self

    def quit(self):
        self.proc.terminate()
        self.proc.wait(10)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)
