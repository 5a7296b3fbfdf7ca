"""A private PulseAudio server with a null sink, and a recorder of that sink's monitor.

What the recorder captures is what the sink played: the measure of "heard". Its clock is the
sample count, tied to time.monotonic() by the earliest arrival of each chunk (the lower
envelope removes the delivery jitter). The null sink renders one block ahead of its clock and
the monitor passes the block on as it is rendered, so a sample's time is early by at most one
block: the recorder asks for 2-ms blocks. The same holds for every program measured in the run."""

import os
import subprocess
import threading
import time

import numpy as np

RATE = 44100  # the sink's own format: 44.1 kHz 16-bit stereo
FRAME_BYTES = 4


class PulseServer:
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
             "-L", f"module-null-sink sink_name=bench rate={RATE} channels=2 format=s16le"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(runtime_dir, "pulse.log"), "w"))
        self.pid = self.proc.pid
        t = time.monotonic()
        while subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() - t > 15 or self.proc.poll() is not None:
                raise RuntimeError("the private PulseAudio server did not start")
            time.sleep(0.1)

    def sink_inputs(self):
        """The streams playing into the sink: list of (index, application name, corked)."""
        out = subprocess.run(["pactl", "list", "sink-inputs"], env=self.env, capture_output=True,
                             text=True).stdout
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

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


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
        self.arrivals = []  # (monotonic time, total bytes so far)
        self.proc = subprocess.Popen(
            ["parec", "-d", "bench.monitor", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=2",
             "--latency-msec=2"], env=self.server.env, stdout=subprocess.PIPE, bufsize=0)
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
            total += len(b)
            self.chunks.append(b)
            self.arrivals.append((now, total))

    def heard_since(self, after_time, threshold=200):
        """While recording: when the first frame after after_time that is not silence was
        played, or None."""
        arrivals = list(self.arrivals)
        if not arrivals:
            return None
        origin = min(t - (n // FRAME_BYTES) / RATE for t, n in arrivals)
        start = max(0, int((after_time - origin) * RATE))
        data = b"".join(self.chunks[: len(arrivals)])
        data = data[start * FRAME_BYTES : len(data) // FRAME_BYTES * FRAME_BYTES]
        if not data:
            return None
        block = np.frombuffer(data, dtype="<i2").reshape(-1, 2)
        loud = np.nonzero(np.abs(block.astype(np.int32)).max(axis=1) >= threshold)[0]
        return origin + (start + int(loud[0])) / RATE if len(loud) else None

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
        # Frame k was played at origin + k / RATE; the earliest arrival bounds the origin.
        self.origin = min(t - (n // FRAME_BYTES) / RATE for t, n in self.arrivals)

    def time_of(self, frame):
        return self.origin + frame / RATE

    def frame_at(self, t):
        return int(round((t - self.origin) * RATE))

    def first_sound(self, after_time=None, threshold=200):
        """Index of the first frame at or after after_time that is not silence, or None."""
        start = 0 if after_time is None else max(0, self.frame_at(after_time))
        loud = np.nonzero(np.abs(self.frames[start:]).max(axis=1) >= threshold)[0]
        return None if len(loud) == 0 else start + int(loud[0])
