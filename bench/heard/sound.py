"""Private sound servers with a null sink (PulseAudio, and PipeWire with its PulseAudio
service), and a recorder of that sink's monitor.

What the recorder captures is what the sink played: the measure of "heard". Its clock is the
sample count, tied to time.monotonic() by the earliest arrivals of the chunks (the lower
envelope removes the delivery jitter). Both sinks hand a block (PulseAudio) or a cycle's
quantum (PipeWire) to the monitor as they start to play it, so the first frame of each burst
of data is timed by its arrival and the frames after it follow at the sink's rate. That rate is
not the system clock's to the sample: the PulseAudio null sink counts its time in whole
microseconds a block and runs about 400 ppm fast with 2-ms blocks (6 ms over a 15-s
recording), so the envelope is a line fitted through the earliest arrival of each half second.

PulseAudio: the recorder asks for 2-ms blocks. The sink is made without rewinds: a sink that
rewinds rewrites a block the monitor has already passed on, and the recording would then show a
silence and a loss of up to a block at every cut that no listener hears. Without them a press
is heard at the next block, as the monitor shows it.

PipeWire: the graph runs at the smallest quantum its streams ask for: the recorder must not be
the one that asks, or every program would be measured on a faster graph than its users meet.
So the recorder's stream is told, by a rule of the server's own configuration, to ask for the
largest quantum; it still gets its data every cycle. The cycle the programs leave the graph at
is read off the arrivals (Recorder.cycle_ms).

On PipeWire parec's clock holds only at the largest cycle: at a small one pipewire-pulse hands
it several cycles' frames at once, and the envelope puts them up to a block early (44 ms at a
5.8-ms cycle). There GraphRecorder records instead, on PipeWire's own library, and times each
buffer by the graph's clock; fig_pipewire checks the two against each other at 46 ms.

The same holds for every program measured on a server in the run."""

import os
import shutil
import subprocess
import threading
import time

import numpy as np

RATE = 44100  # the sink's own format: 44.1 kHz 16-bit stereo
FRAME_BYTES = 4


RECORDER_NAME = "bench-recorder"  # the recorder's client name, matched by PipeWire's rule


def _wait_for(ready, proc_alive, what, limit=15):
    t = time.monotonic()
    while not ready():
        if time.monotonic() - t > limit or not proc_alive():
            raise RuntimeError(f"the private {what} did not start")
        time.sleep(0.1)


def _answers(env):
    return subprocess.run(["pactl", "info"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def _sink_inputs(env):
    """The streams playing into the sink: list of (index, application name, corked)."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], env=env, capture_output=True, text=True).stdout
    streams, cur = [], None
    for line in out.splitlines():
        s = line.strip()
        if s.startswith("Sink Input #"):
            cur = [s.split("#")[1], "", False]
            streams.append(cur)
        elif cur and s.startswith("Corked:"):
            cur[2] = s.endswith("yes")
        elif cur and s.startswith("application.name ="):
            cur[1] = s.split("=", 1)[1].strip().strip('"')
    return streams


class PulseServer:
    name = "PulseAudio"

    def __init__(self, runtime_dir):
        self.runtime = runtime_dir
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir, PULSE_SERVER=f"unix:{runtime_dir}/pulse/native")
        self.env.pop("PULSE_SINK", None)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-exit", "--log-level=notice", "--log-target=stderr",
             # memfd blocks trip an assertion in PulseAudio 16 under this load (the server aborts);
             # POSIX shared memory is what it falls back to anyway.
             "--enable-memfd=no",
             "-L", "module-native-protocol-unix",
             "-L", f"module-null-sink sink_name=bench rate={RATE} channels=2 format=s16le norewinds=1"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(runtime_dir, "pulse.log"), "w"))
        self.pid = self.proc.pid
        _wait_for(lambda: _answers(self.env), lambda: self.proc.poll() is None, "PulseAudio server")

    def sink_inputs(self):
        return _sink_inputs(self.env)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


# PipeWire's own configuration, private to the run: the graph at the sink's rate (44.1 kHz, so
# that the fixtures' frames come through bit for bit), every other setting the package's.
PIPEWIRE_CONF = """context.properties = {
    default.clock.rate = %d
    default.clock.allowed-rates = [ %d ]
}
""" % (RATE, RATE)
# The recorder's stream asks the graph for no less than its largest quantum (see the module's note).
PIPEWIRE_PULSE_CONF = """pulse.rules = [
    {
        matches = [ { application.name = "%s" } ]
        actions = { update-props = { pulse.min.quantum = 8192/%d } }
    }
]
""" % (RECORDER_NAME, RATE)


class PipeWireServer:
    """pipewire, wireplumber and pipewire-pulse started privately: their own XDG_RUNTIME_DIR,
    HOME and session bus, no user session. The null sink is made through the PulseAudio service
    (module-null-sink) and set as the default, as a user would with pactl."""

    name = "PipeWire"

    def __init__(self, runtime_dir):
        self.runtime = runtime_dir
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        home = os.path.join(runtime_dir, "home")
        config = os.path.join(home, ".config")
        for sub, text in (("pipewire.conf.d", PIPEWIRE_CONF), ("pipewire-pulse.conf.d", PIPEWIRE_PULSE_CONF)):
            os.makedirs(os.path.join(config, "pipewire", sub), exist_ok=True)
            with open(os.path.join(config, "pipewire", sub, "bench.conf"), "w") as f:
                f.write(text)
        self.procs = []
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(self.bus)
        address = self.bus.stdout.readline().strip()
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir, PIPEWIRE_RUNTIME_DIR=runtime_dir, HOME=home,
                   XDG_CONFIG_HOME=config, XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), DBUS_SESSION_BUS_ADDRESS=address,
                   PULSE_SERVER=f"unix:{runtime_dir}/pulse/native")
        for k in ("PULSE_SINK", "PIPEWIRE_REMOTE", "PIPEWIRE_LATENCY", "PIPEWIRE_QUANTUM", "DISPLAY"):
            env.pop(k, None)
        self.env = env
        try:
            log = lambda name: open(os.path.join(runtime_dir, f"{name}.log"), "w")
            for program in ("pipewire", "wireplumber", "pipewire-pulse"):
                self.procs.append(subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                                   stderr=log(program)))
                if program == "pipewire":
                    _wait_for(lambda: os.path.exists(os.path.join(runtime_dir, "pipewire-0")),
                              lambda: self.procs[-1].poll() is None, "PipeWire server")
            self.pid = self.procs[-1].pid  # the PulseAudio service, which the programs talk to
            alive = lambda: all(p.poll() is None for p in self.procs)
            _wait_for(lambda: _answers(env), alive, "PipeWire PulseAudio service")
            subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=bench", f"rate={RATE}",
                            "channels=2"], env=env, check=True, stdout=subprocess.DEVNULL)
            # The session manager keeps the default; until it knows the sink, setting it fails.
            _wait_for(lambda: subprocess.run(["pactl", "set-default-sink", "bench"], env=env,
                                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
                      and "Default Sink: bench" in subprocess.run(["pactl", "info"], env=env, capture_output=True,
                                                                   text=True).stdout,
                      alive, "PipeWire default sink")
        except Exception:
            self.stop()
            raise

    def sink_inputs(self):
        return _sink_inputs(self.env)

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(os.path.join(self.runtime, "home"), ignore_errors=True)


class Recorder:
    """parec on the sink's monitor, read by a thread; start() before the action, stop() after."""

    def __init__(self, server):
        self.server = server

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.chunks = []
        self.arrivals = []  # (monotonic time, total bytes before the chunk, total bytes after it)
        self.proc = subprocess.Popen(
            ["parec", f"--client-name={RECORDER_NAME}", "-d", "bench.monitor", "--raw", "--format=s16le",
             f"--rate={RATE}", "--channels=2", "--latency-msec=2"], env=self.server.env, stdout=subprocess.PIPE,
            bufsize=0)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        # Wait for the stream to flow before anything is measured against it.
        t = time.monotonic()
        while not self.arrivals:
            if time.monotonic() - t > 10:
                raise RuntimeError("parec delivered nothing")
            time.sleep(0.005)

    def _read(self):
        fd = self.proc.stdout.fileno()
        total = 0
        while True:
            b = os.read(fd, 65536)
            if not b:
                return
            now = time.monotonic()
            self.chunks.append(b)
            self.arrivals.append((now, total, total + len(b)))
            total += len(b)

    def _clock(self, arrivals):
        """(moment frame 0 was played, seconds a frame): the lower envelope of the arrivals (see
        the module's note), fitted through the earliest arrival of each half second."""
        # A block's data may come in several chunks at once: only the first of a burst starts
        # where the block does.
        points = [(t, before // FRAME_BYTES) for prev, (t, before, _) in zip([None] + arrivals, arrivals)
                  if prev is None or t - prev[0] > 0.001]
        t0 = points[0][0]
        lowest = {}
        for t, n in points:
            k = int((t - t0) / 0.5)
            if k not in lowest or t - n / RATE < lowest[k][0] - lowest[k][1] / RATE:
                lowest[k] = (t, n)
        if len(lowest) < 3:
            return min(t - n / RATE for t, n in points), 1 / RATE
        ts, ns = np.array([p[0] for p in lowest.values()]), np.array([p[1] for p in lowest.values()], dtype=float)
        slope, offset = np.polyfit(ns, ts, 1)
        # The line through the lowest point with the fitted slope: no arrival lies below it.
        offset = min(t - n * slope for t, n in points)
        return offset, slope

    def heard_since(self, after_time, threshold=200):
        """While recording: when the first frame after after_time that is not silence was
        played, or None."""
        arrivals = list(self.arrivals)
        if not arrivals:
            return None
        origin, step = self._clock(arrivals)
        start = max(0, int((after_time - origin) / step))
        data = b"".join(self.chunks[: len(arrivals)])
        data = data[start * FRAME_BYTES : len(data) // FRAME_BYTES * FRAME_BYTES]
        if not data:
            return None
        block = np.frombuffer(data, dtype="<i2").reshape(-1, 2)
        loud = np.nonzero(np.abs(block.astype(np.int32)).max(axis=1) >= threshold)[0]
        return origin + (start + int(loud[0])) * step if len(loud) else None

    def wait_sound(self, after_time, limit):
        end = time.monotonic() + limit
        while (t := self.heard_since(after_time)) is None and time.monotonic() < end:
            time.sleep(0.01)
        return t

    def stop(self):
        self.proc.terminate()
        self.thread.join(5)
        self.proc.wait(5)
        data = b"".join(self.chunks)
        data = data[: len(data) // FRAME_BYTES * FRAME_BYTES]
        self.frames = np.frombuffer(data, dtype="<i2").reshape(-1, 2).astype(np.int32)
        # Frame k was played at origin + k * step.
        self.origin, self.step = self._clock(self.arrivals)

    def cycle_ms(self, since=None, until=None):
        """The server's cycle as the arrivals show it: the median time between bursts of data
        (chunks less than 1 ms apart are one burst), between the moments given."""
        times = [a[0] for a in self.arrivals if (since is None or a[0] >= since) and (until is None or a[0] <= until)]
        bursts = [t for prev, t in zip([None] + times, times) if prev is None or t - prev > 0.001]
        gaps = sorted(b - a for a, b in zip(bursts, bursts[1:]))
        return gaps[len(gaps) // 2] * 1000 if gaps else None

    def time_of(self, frame):
        return self.origin + frame * self.step

    def frame_at(self, t):
        return int(round((t - self.origin) / self.step))

    def first_sound(self, after_time=None, threshold=200):
        """Index of the first frame at or after after_time that is not silence, or None."""
        start = 0 if after_time is None else max(0, self.frame_at(after_time))
        loud = np.nonzero(np.abs(self.frames[start:]).max(axis=1) >= threshold)[0]
        return None if len(loud) == 0 else start + int(loud[0])


class GraphRecorder(Recorder):
    """The sink's monitor recorded on PipeWire's own library (bench_graph_recorder), each buffer
    stamped by the graph's clock: when its first frame was at the sink, on CLOCK_MONOTONIC. No
    envelope is fitted: frame k of a buffer was at the sink k frames after the buffer's stamp.
    Like parec's, the recorder's stream asks for the largest cycle (see the module's note).

    Frames the recorder missed (a buffer it took too late) leave a hole in the stamps, not in
    the frames: `holes` counts them, and a recording with any is no measure."""

    STAMP = np.dtype([("heard", "<i8"), ("cycle", "<i8"), ("arrived", "<i8"), ("delay", "<i8"), ("ticks", "<u8"),
                      ("frames", "<u4"), ("quantum", "<u4")])

    def __init__(self, server, build):
        super().__init__(server)
        self.exe = os.path.join(build, "bench", "bench_graph_recorder")
        if not os.path.exists(self.exe):
            raise RuntimeError("bench_graph_recorder was not built (libpipewire-0.3-dev missing)")

    def start(self):
        self.chunks = []
        self.arrivals = []  # (heard, total bytes before the buffer, total bytes after it)
        self.stamps = []
        self.path = os.path.join(self.server.runtime, f"graph-recording-{time.monotonic_ns()}.raw")
        open(self.path, "wb").close()
        self.log = open(self.path + ".log", "w")
        self.proc = subprocess.Popen([self.exe, "bench", self.path], env=self.server.env, stdout=subprocess.DEVNULL,
                                     stderr=self.log)
        self.done = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        t = time.monotonic()
        while not self.arrivals:
            if time.monotonic() - t > 10 or (self.proc.poll() is not None and not self.arrivals):
                self.stop()
                raise RuntimeError("bench_graph_recorder delivered nothing")
            time.sleep(0.005)

    def _read(self):
        size = self.STAMP.itemsize
        total = 0
        pending = b""
        with open(self.path, "rb") as f:
            while True:
                got = f.read(1 << 20)
                if got:
                    pending += got
                elif self.done:
                    return
                else:
                    time.sleep(0.002)
                    continue
                while len(pending) >= size:
                    stamp = np.frombuffer(pending[:size], dtype=self.STAMP)[0]
                    n = int(stamp["frames"]) * FRAME_BYTES
                    if len(pending) < size + n:
                        break
                    self.chunks.append(pending[size : size + n])
                    self.stamps.append(stamp)
                    self.arrivals.append((int(stamp["heard"]) / 1e9, total, total + n))
                    total += n
                    pending = pending[size + n :]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)
        self.done = True
        self.thread.join(10)
        self.log.close()
        data = b"".join(self.chunks)
        self.frames = np.frombuffer(data, dtype="<i2").reshape(-1, 2).astype(np.int32)
        counts = np.array([int(s["frames"]) for s in self.stamps], dtype=np.int64)
        self.starts = np.concatenate(([0], np.cumsum(counts)[:-1])) if len(counts) else np.zeros(0, dtype=np.int64)
        self.heard = np.array([int(s["heard"]) / 1e9 for s in self.stamps])
        # A buffer missed: both the graph's position and its clock moved on by more than the
        # frames the recorder got. Either alone is the graph changing its cycle: the position then
        # steps by the new cycle's length, and the first cycles at a smaller one last as long as
        # the larger one did (the sink gets fewer frames than that time holds: the graph's gap).
        ticks = np.array([int(s["ticks"]) for s in self.stamps], dtype=np.int64)
        self.holes = (int(np.count_nonzero((np.diff(ticks) > counts[:-1])
                                           & (np.diff(self.heard) > counts[:-1] / RATE * 1.001 + 0.0005)))
                      if len(counts) > 1 else 0)
        # A buffer taken later than half its cycle after the cycle began: its stamp may already
        # be a later cycle's (the recorder's thread has no real-time priority on a busy machine).
        late = np.array([int(s["arrived"]) - int(s["cycle"]) for s in self.stamps], dtype=np.int64) / 1e9
        self.late = int(np.count_nonzero(late > counts / RATE / 2)) if len(counts) else 0
        os.unlink(self.path)

    def _live_clock(self):
        n = len(self.arrivals)
        heard = np.array([a[0] for a in self.arrivals[:n]])
        starts = np.array([a[1] // FRAME_BYTES for a in self.arrivals[:n]], dtype=np.int64)
        return heard, starts

    def heard_since(self, after_time, threshold=200):
        heard, starts = self._live_clock()
        if not len(heard):
            return None
        data = b"".join(self.chunks[: len(heard)])
        block = np.frombuffer(data[: len(data) // FRAME_BYTES * FRAME_BYTES], dtype="<i2").reshape(-1, 2)
        start = max(0, self._frame_at(heard, starts, after_time))
        loud = np.nonzero(np.abs(block[start:].astype(np.int32)).max(axis=1) >= threshold)[0]
        return self._time_of(heard, starts, start + int(loud[0])) if len(loud) else None

    @staticmethod
    def _time_of(heard, starts, frame):
        i = max(0, int(np.searchsorted(starts, frame, side="right")) - 1)
        return heard[i] + (frame - starts[i]) / RATE

    @staticmethod
    def _frame_at(heard, starts, t):
        i = int(np.searchsorted(heard, t, side="right")) - 1
        if i < 0:
            return int(round(starts[0] + (t - heard[0]) * RATE))
        frame = int(round(starts[i] + (t - heard[i]) * RATE))
        # Between two buffers when the sink's clock runs slow against the system's.
        return min(frame, int(starts[i + 1])) if i + 1 < len(starts) else frame

    def time_of(self, frame):
        return self._time_of(self.heard, self.starts, frame)

    def frame_at(self, t):
        return self._frame_at(self.heard, self.starts, t)

    def cycle_ms(self, since=None, until=None):
        """The graph's cycle: the median time between the buffers' stamps, between the moments given."""
        heard = [a[0] for a in self.arrivals if (since is None or a[0] >= since) and (until is None or a[0] <= until)]
        gaps = sorted(b - a for a, b in zip(heard, heard[1:]))
        return gaps[len(gaps) // 2] * 1000 if gaps else None


def recorder(ctx):
    """The recorder of the context's server: on PipeWire the one on the graph's clock."""
    return GraphRecorder(ctx.pulse, ctx.build) if ctx.pulse.name == "PipeWire" else Recorder(ctx.pulse)
