"""3.10-3.14 Every press as it is heard, against mpv pressed the same way on the same server.

One session of presses per program and repeat, recorded whole at the sink's monitor: Play,
pause, resume, next, previous, a click on the position slider, stop; the same again in quick
rounds; then Play, next, and previous pressed 0.14 s before the heard track's end (while the
player has the next track queued), and stop. The program is pressed through its window (XTest clicks); mpv gets the same presses over
its IPC socket (loadlist, pause, playlist-next/-prev, seek absolute, stop). The fixtures' frames
say which track and which frame they are (frames.py), so the recording tells for each press:

- press -> silence (pause, stop): from the press to the first frame of the silence that follows;
- press -> the new sound: to the first sounding frame that does not carry on what was heard
  before the press (another track, another place in the track, or sound after silence);
- two sounds heard together: frames that are neither silence nor one clean frame of a fixture
  (two tracks, or two places of one track, summed on the sink), after the press;
- pause/resume: the frame heard last before the pause against the first after the resume:
  frames repeated and frames lost;
- the seek's landing: the first frame of the new place against the slider's value;
- the start of a new track: how many of its first frames were not heard.

measure() runs on the run's PulseAudio; on PipeWire fig_pipewire runs the same sessions for
each of the program's outputs and for mpv, timed by the graph's clock. The PipeWire graph runs at the quantum its streams ask
for, and a press is heard at a cycle's start: the figure is the moment of the press within its
cycle (any, as for a user) plus whole cycles, so the rounds give each press many tries and the
comparison says how many whole cycles each program took."""

import os
import sys
import time

import numpy as np

import frames
from programs import Melova, Mpv
from sound import RATE, recorder
from table import Figure, failed, median

TRACK_SECONDS = 6.05          # slider maximum 60: a value every ~4 px
TRACKS = (1, 2, 3)            # fixture tags; a sum of two frames never decodes as one of these
TRACK_FRAMES = int(TRACK_SECONDS * RATE)
SEEK_VALUE = 40               # tenths of a second the slider is clicked at (4.0 s)
NEAR_END_S = 0.14             # previous pressed this long before the heard track's end
QUIET_RUN_S = 0.2             # a silence is silence when it lasts this long
AFTER_S = 1.0                 # what a press is answered by is looked for within this long
EARLY_S = 0.002               # ... and from this long before it: the recording's clock is good to
                              # a fraction of a ms, and a figure a hair below 0 says so

SILENCE_MS, SOUND_MS = 10, 20  # PulseAudio: press -> silence, press -> the new sound
PIPEWIRE_SLACK_MS = 10         # PipeWire: within this of mpv's figure in the same run
LANDING_MS = 5

ROUNDS = 4                    # quick rounds of every press after the first
ROUND_GAP_S = 0.45            # between the presses of a round: room for two 46-ms cycles and a silence

# (pause before the press in s, press, what it should bring: "silence" or (track, frame index)).
# None as the index of a seek: the slider's value, read when it is clicked.
FIRST = [
    (0.0, "play", (1, 0)),
    (1.5, "pause", "silence"),
    (1.0, "resume", "resume"),
    (1.5, "next", (2, 0)),
    (1.5, "previous", (1, 0)),
    (1.5, "seek", (1, None)),
    (1.0, "stop", "silence"),
]
ROUND = [(1.0 if name == "play" else ROUND_GAP_S, name, want)
         for name, want in (("play", (1, 0)), ("pause", "silence"), ("resume", "resume"), ("next", (2, 0)),
                            ("previous", (1, 0)), ("seek", (1, None)), ("stop", "silence"))]
LAST = [
    (1.0, "play", (1, 0)),
    (1.0, "next", (2, 0)),
    (TRACK_SECONDS - NEAR_END_S, "previous-near-end", (1, 0)),
    (1.0, "stop", "silence"),
]
SCRIPT = FIRST + ROUND * ROUNDS + LAST


def make_fixtures(root):
    folder = os.path.join(root, "presses")
    os.makedirs(folder)
    for tag in TRACKS:
        frames.indexed_track(os.path.join(folder, f"p{tag}.wav"), tag, TRACK_FRAMES)
    return folder


# ---- reading a recording ---------------------------------------------------------------

class Capture:
    """The decoded recording: per frame whether it sounds, whether it is one clean fixture frame,
    and whether it carries on the frame before it."""

    def __init__(self, rec):
        self.rec = rec
        self.kind, self.track, self.index = frames.decode(rec.frames)
        self.loud = self.kind != 0
        self.clean = (self.kind == 1) & np.isin(self.track, TRACKS) & (self.index >= 0) & (self.index < TRACK_FRAMES)
        follows = np.zeros(len(self.kind), dtype=bool)
        follows[1:] = (self.clean[1:] & self.clean[:-1] & (self.track[1:] == self.track[:-1])
                       & (self.index[1:] == self.index[:-1] + 1))
        self.follows = follows

    def at(self, t):
        return min(max(0, self.rec.frame_at(t)), len(self.kind))

    def ms(self, frame, t):
        return (self.rec.time_of(frame) - t) * 1000

    def silence_after(self, t, until):
        """First frame at or after t (and before `until`) that starts a silence of QUIET_RUN_S."""
        lo, hi = self.at(t), self.at(until)
        run = int(QUIET_RUN_S * RATE)
        sums = np.concatenate(([0], np.cumsum(self.loud[lo : hi + run], dtype=np.int64)))
        if len(sums) <= run:
            return None
        quiet = np.nonzero(sums[run:] - sums[:-run] == 0)[0]
        quiet = quiet[quiet < hi - lo]
        return lo + int(quiet[0]) if len(quiet) else None

    def new_sound_after(self, t, until):
        """First sounding frame at or after t that does not carry on the frame before it."""
        lo, hi = self.at(t), self.at(until)
        where = np.nonzero(self.loud[lo:hi] & ~self.follows[lo:hi])[0]
        return lo + int(where[0]) if len(where) else None

    def first_clean(self, tag, since, hi):
        where = np.nonzero(self.clean[since:hi] & (self.track[since:hi] == tag))[0]
        return since + int(where[0]) if len(where) else None

    def mixed_ms(self, lo, hi):
        """ms of frames in [lo, hi) that sound but are no one clean fixture frame."""
        return int(np.count_nonzero(self.loud[lo:hi] & ~self.clean[lo:hi])) * 1000 / RATE

    def last_loud_before(self, frame):
        where = np.nonzero(self.loud[:frame])[0]
        return int(where[-1]) if len(where) else None


def read_session(rec, presses):
    """presses: [(name, moment, expectation, seek target frame or None)]. Returns {name: [result
    dicts]} with ms (to silence or to the new sound), mixed (ms), start_lost (frames), landing
    (ms), wrong (ms of another track heard first), repeated and lost (resume)."""
    cap = Capture(rec)
    out = {}
    for k, (name, t, want, target) in enumerate(presses):
        until = min(presses[k + 1][1] if k + 1 < len(presses) else t + AFTER_S, t + AFTER_S)
        since = t - EARLY_S
        r = {}
        lo, hi = cap.at(since), cap.at(until)
        if want == "silence":
            s = cap.silence_after(since, until)
            r["ms"] = None if s is None else cap.ms(s, t)
        else:
            s = cap.new_sound_after(since, until)
            r["ms"] = None if s is None else cap.ms(s, t)
            r["mixed"] = cap.mixed_ms(lo, hi)
            if want == "resume":
                # The frame heard last before the pause, against the first after this press.
                before = cap.last_loud_before(lo)
                if s is not None and before is not None and cap.clean[s] and cap.clean[before]:
                    step = int(cap.index[s]) - int(cap.index[before]) - 1
                    r["repeated"], r["lost"] = max(0, -step), max(0, step)
            elif s is not None:
                tag, index = want
                r["heard_track"] = int(cap.track[s]) if cap.clean[s] else None
                r["heard_index"] = int(cap.index[s]) if cap.clean[s] else None
                first = cap.first_clean(tag, s, hi)
                if first is not None:
                    if target is not None:
                        r["landing"] = (int(cap.index[first]) - target) * 1000 / RATE
                    else:
                        r["start_lost"] = int(cap.index[first]) - index
                    # Before the track asked for: a track that was neither it nor the one heard at
                    # the press (one already queued in the server's buffer, say).
                    was = cap.track[lo] if lo < len(cap.kind) and cap.clean[lo] else -1
                    span = slice(lo, first)
                    r["wrong"] = int(np.count_nonzero(cap.clean[span] & (cap.track[span] != tag)
                                                      & (cap.track[span] != was))) * 1000 / RATE
        out.setdefault(name, []).append(r)
    return out


# ---- the slider ------------------------------------------------------------------------

def _thumb(ctx, m):
    """The right edge of the slider's thumb in the slider's own pixels: the end of the widest
    single run of pixels other than the background in the rows above the groove, where only the
    thumb draws (its left edge may meet the label beside the slider)."""
    x, y, w, h = m.area("Slider1")
    img = np.frombuffer(ctx.screen.grab(x, y, w, h), dtype=np.uint8)[: w * h * 4].reshape(h, w, 4)[:, :, :3]
    best = None
    for row in img[: h // 2]:
        colours, counts = np.unique(row.reshape(-1, 3), axis=0, return_counts=True)
        other = np.nonzero((row != colours[np.argmax(counts)]).any(axis=1))[0]
        other = other[other > 0]
        if len(other) == 0 or other[-1] - other[0] + 1 != len(other) or not 4 <= len(other) <= 40:
            continue
        if best is None or len(other) > best[1]:
            best = (int(other[-1]), len(other))
    return None if best is None else best[0]


class Slider:
    """Where a value is on the position slider, learnt by looking at its thumb: at 0 before the
    first Play; at the maximum its right edge is the slider's last column (as a click at the far
    end shows; such a click cannot be the measure, the track ending 50 ms after it)."""

    HALF_THUMB = 7  # px from the thumb's right edge to its middle

    def __init__(self, ctx, m):
        zero = _thumb(ctx, m)
        if zero is None:
            raise RuntimeError("the slider's thumb was not found on the screen")
        self.zero, self.span = zero, m.area("Slider1")[2] - 1 - zero
        self.maximum = int(TRACK_SECONDS * 1000) // 100

    def click(self, ctx, m, value):
        """Clicks where `value` is; returns (the click's moment, the value the thumb shows)."""
        x, y, w, h = m.area("Slider1")
        t = ctx.screen.click(x + self.zero - self.HALF_THUMB + round(value * self.span / self.maximum), y + h // 2)
        time.sleep(0.12)  # drawn, and still 0.4 s before the next tick moves it
        seen = _thumb(ctx, m)
        return t, None if seen is None else round((seen - self.zero) * self.maximum / self.span)


# ---- sessions --------------------------------------------------------------------------

class Phases:
    """Where in the server's cycle each press falls. A press is heard at a cycle's start, so
    what it takes is the wait for that start (any, for a user) plus whole cycles: each program
    gets the same moments within the cycle for its n-th press of each kind, spread evenly over
    the cycle, and its median is what a user meets on average, not the luck of a few moments.
    Only where the cycle is long enough to matter (PipeWire's); the grid is read off the
    recorder's arrivals, which come at each cycle's start."""

    GOLDEN = 0.6180339887

    def __init__(self, rec):
        self.rec = rec
        self.count = {}

    def cycle(self):
        arrivals = list(self.rec.arrivals)[-400:]
        starts = [t for prev, (t, _, _) in zip([None] + arrivals, arrivals) if prev is None or t - prev[0] > 0.001]
        gaps = sorted(b - a for a, b in zip(starts, starts[1:]))
        return starts, (gaps[len(gaps) // 2] if gaps else None)

    def wait(self, who, name):
        starts, q = self.cycle()
        if q is None or q < 0.010:
            return
        n = self.count.get((who, name), 0)
        self.count[(who, name)] = n + 1
        ahead = ((n * self.GOLDEN) % 1.0) * q  # before the cycle's start, 0 .. one cycle
        last = starts[-1]
        ref = min(t + round((last - t) / q) * q for t in starts[-20:])  # the earliest: the least delayed
        now = time.monotonic()
        at = ref + (int((now - ref) / q) + 1) * q - ahead
        while at < now + 0.003:
            at += q
        time.sleep(max(0.0, at - time.monotonic() - 0.002))
        while time.monotonic() < at:
            pass


# Presses whose moment must hold to the script (previous near a track's end) are not moved.
FREE_MOMENT = {"play", "pause", "resume", "next", "previous", "seek", "stop"}


def _run_script(press, phases=None, who=""):
    """Plays SCRIPT through press(name) -> (moment, seek target frame or None)."""
    presses = []
    for pause, name, want in SCRIPT:
        if presses:
            # Timed from the press before, so the pauses hold whatever the presses took.
            time.sleep(max(0.0, presses[-1][1] + pause - time.monotonic()))
        if phases and name in FREE_MOMENT:
            phases.wait(who, name)
        t, target = press(name)
        presses.append((name, t, want, target))
    time.sleep(0.5)
    return presses


def melova_session(ctx, folder, phases):
    m = Melova(ctx, [folder]).start()
    try:
        m.mark_first_row()
        slider = Slider(ctx, m)
        buttons = {"play": "Command3", "resume": "Command3", "pause": "Command7", "stop": "Command6",
                   "next": "Command4", "previous": "Command5", "previous-near-end": "Command5"}

        def press(name):
            if name == "seek":
                t, value = slider.click(ctx, m, SEEK_VALUE)
                return t, None if value is None else value * 100 * RATE // 1000
            return m.click(buttons[name]), None

        return _run_script(press, phases, "Melova")
    finally:
        m.remove()


def mpv_session(ctx, folder, phases, ao="pulse"):
    mpv = Mpv(ctx, ipc=True, ao=ao)
    try:
        playlist = os.path.join(mpv.dir, "list.m3u")
        with open(playlist, "w") as f:
            f.write("".join(os.path.join(folder, f"p{tag}.wav") + "\n" for tag in TRACKS))
        commands = {"play": ("loadlist", playlist, "replace"), "pause": ("set_property", "pause", True),
                    "resume": ("set_property", "pause", False), "stop": ("stop",),
                    "next": ("playlist-next",), "previous": ("playlist-prev",),
                    "previous-near-end": ("playlist-prev",),
                    "seek": ("seek", SEEK_VALUE / 10, "absolute")}

        def press(name):
            t = mpv.command(*commands[name])
            return t, (SEEK_VALUE * 100 * RATE // 1000 if name == "seek" else None)

        return _run_script(press, phases, f"mpv-{ao}")
    finally:
        mpv.remove()


# ---- figures ---------------------------------------------------------------------------

def _collect(results, name, key):
    return [r.get(key) for r in results.get(name, [])]


def _spread(values, unit="ms"):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return f"{median(values):.1f} {unit} ({min(values):.1f}-{max(values):.1f})"


def measure(ctx, folder, repeats):
    """One recording holds every session of the server: the programs meet the recorder in the
    same place of the server's graph (on PipeWire a recorder may stand before the sink or after
    it, a whole cycle apart, and one recording keeps that the same for both)."""
    server = ctx.pulse.name
    pipewire = server == "PipeWire"
    ours, theirs, cycles = {}, {}, {"Melova": [], "mpv": []}
    sessions = []
    with recorder(ctx) as rec:
        phases = Phases(rec)
        for n in range(repeats):
            for who, session in (("Melova", melova_session), ("mpv", mpv_session)):
                sessions.append((who, n, session(ctx, folder, phases)))
    for who, n, presses in sessions:
        results = read_session(rec, presses)
        cycle = rec.cycle_ms(presses[0][1], presses[-1][1])
        for rows in results.values():
            for r in rows:
                r["cycle"] = cycle
        if os.environ.get("BENCH_DIAG"):
            for name, rows in results.items():
                print(f"[diag] presses {server} {who} {name}: "
                      + "; ".join(", ".join(f"{k} {v:.1f}" if isinstance(v, float) else f"{k} {v}"
                                            for k, v in r.items()) for r in rows), file=sys.stderr)
        for name, rows in results.items():
            (ours if who == "Melova" else theirs).setdefault(name, []).extend(rows)
        cycles[who].append(cycle)
    if ctx.keep:  # the recording, to listen to, with the frame each press was made at
        base = os.path.join(ctx.keep, f"presses-{server}")
        with open(base + ".wav", "wb") as f:
            f.write(frames.wav_bytes(RATE, 2, rec.frames))
        with open(base + ".txt", "w") as f:
            f.write("".join(f"{rec.frame_at(t)} {name} {who} {n + 1}\n"
                            for who, n, presses in sessions for name, t, _, _ in presses))
        with open(base + ".arrivals", "w") as f:  # when each chunk came: the recording's clock
            f.write("".join(f"{t:.6f} {before} {after}\n" for t, before, after in rec.arrivals))
    tag = f" [{server}]"
    out = []
    if pipewire:
        out.append(Figure("3.10", f"graph cycle while the presses are measured, Melova playing{tag}", "ms",
                          "(as its stream asks)", cycles["Melova"], True,
                          f"mpv playing {_spread(cycles['mpv'])}; a press is heard at a cycle's start", info=True))

    def whole_cycles(results, name):
        """Per press: the whole cycles of the graph between the press and the sound heard."""
        return [int(r["ms"] // r["cycle"]) for r in results.get(name, []) if r.get("ms") is not None and r.get("cycle")]

    def press_row(fid, name, label, key, limit):
        values, mine = _collect(ours, name, key), _collect(theirs, name, key)
        what = f"{label}{tag}"
        if pipewire:
            target = f"<= mpv + {PIPEWIRE_SLACK_MS} ms"
        else:
            target = f"<= {limit} ms"
        if not values or None in values or not mine or None in mine:
            out.append(failed(fid, what, "ms", target, "not heard at every press"
                              + (f" (Melova {values}, mpv {mine})" if values or mine else "")))
            return
        bound = median(mine) + PIPEWIRE_SLACK_MS if pipewire else limit
        said = f"mpv {_spread(mine)}"
        if pipewire:
            a, b = whole_cycles(ours, name), whole_cycles(theirs, name)
            said += (f"; whole cycles after the press: Melova {_spread(a, '')}, mpv {_spread(b, '')}")
        out.append(Figure(fid, what, "ms", target, values, median(values) <= bound, said))

    press_row("3.10", "pause", "press -> silence: pause", "ms", SILENCE_MS)
    press_row("3.10", "stop", "press -> silence: stop", "ms", SILENCE_MS)
    for name, label in (("play", "Play (first of a session; again after stop)"), ("resume", "Play resuming a pause"),
                        ("next", "next"), ("previous", "previous"), ("seek", "slider click (seek)")):
        press_row("3.11", name, f"press -> the new sound heard: {label}", "ms", SOUND_MS)

    def zero_row(fid, label, values, mine, unit, reason="not measured at every press"):
        what = f"{label}{tag}"
        if not values or None in values:
            out.append(failed(fid, what, unit, "0 (every press)", reason))
            return
        out.append(Figure(fid, what, unit, "0 (every press)", values, max(values) == 0,
                          f"mpv max {max(v for v in mine if v is not None):.4g}" if [v for v in mine if v is not None]
                          else "mpv n/a"))

    for names, label in ((("next",), "two tracks heard together: next"),
                         (("previous", "previous-near-end"), "two tracks heard together: previous"),
                         (("play",), "two sounds heard together: Play"),
                         (("seek",), "two places of one track heard together: slider click")):
        values = sum((_collect(ours, n, "mixed") for n in names), [])
        mine = sum((_collect(theirs, n, "mixed") for n in names), [])
        zero_row("3.12", label, values, mine, "ms")
    near = "previous-near-end"
    what = f"previous {NEAR_END_S:g} s before the track's end: another track heard before the previous one{tag}"
    values = _collect(ours, near, "wrong")
    if not values or None in values:
        gone = [r.get("heard_track") for r in ours.get(near, [])]
        out.append(failed("3.12", what, "ms", "0 (every press)", f"the previous track was not heard (heard: {gone})"))
    else:
        went = [(r.get("heard_track"), r.get("heard_index")) for r in theirs.get(near, [])]
        elsewhere = [w for w in went if w[0] != 1]
        said = (f"mpv: {len(elsewhere)} of {len(went)} presses went to track {elsewhere[0][0]} at frame "
                f"{elsewhere[0][1]} (its list had moved on to the queued track)" if elsewhere
                else f"mpv max {max(_collect(theirs, near, 'wrong'))}")
        out.append(Figure("3.12", what, "ms", "0 (every press)", values, max(values) == 0,
                          f"press -> heard {_spread(_collect(ours, near, 'ms'))}; {said}"))
    values = sum((_collect(ours, n, "start_lost") for n in ("play", "next", "previous", "previous-near-end")), [])
    mine = sum((_collect(theirs, n, "start_lost") for n in ("play", "next", "previous", "previous-near-end")), [])
    zero_row("3.12", "start of the new track not heard (Play, next, previous)", values, mine, "frames")

    for key in ("repeated", "lost"):
        values, mine = _collect(ours, "resume", key), _collect(theirs, "resume", key)
        what = f"pause/resume: frames {key}, heard against the file{tag}"
        if not values or None in values:
            out.append(failed("3.13", what, "frames", "0 (every pause)", "not measured at every pause"))
        else:
            out.append(Figure("3.13", what, "frames", "0 (every pause)", values, max(values) == 0,
                              f"mpv max {max(v for v in mine if v is not None)}" if [v for v in mine if v is not None]
                              else "mpv n/a"))
        what = f"mpv's own pause/resume: frames {key}, at the same monitor{tag}"
        if not mine or None in mine:
            out.append(failed("3.13", what, "frames", "(comparison)", "not measured at every pause"))
        else:
            out.append(Figure("3.13", what, "frames", "(comparison)", mine, True, "set_property pause over IPC",
                              info=True))

    values, mine = _collect(ours, "seek", "landing"), _collect(theirs, "seek", "landing")
    what = f"slider click: where the sound lands - the slider's value (+ late){tag}"
    target = f"within +-{LANDING_MS} ms"
    if not values or None in values:
        out.append(failed("3.14", what, "ms", target, "the new place was not heard, or the thumb was not seen"))
    else:
        worst = max(values, key=abs)
        out.append(Figure("3.14", what, "ms", target, values, abs(worst) <= LANDING_MS,
                          f"worst {worst:+.1f} ms; mpv seek absolute {_spread(mine)}"))
    return out
