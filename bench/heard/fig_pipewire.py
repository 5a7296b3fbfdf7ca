"""3.10-3.14 and 3.5 on PipeWire: the presses of fig_press heard on a private PipeWire, timed by
the graph's own clock, for Melova's PipeWire output, Melova's libpulse output, mpv --ao=pulse
and mpv --ao=pipewire in the same run, side by side; then what each costs while playing.

Each program is measured on a fresh server, alone and then beside another client (a stream
playing silence into the same sink at its own default cycle, as a browser tab would be); the
recording of the sink's monitor comes from bench_graph_recorder, which stamps each buffer with
the moment the graph says its first frame was at the sink (CLOCK_MONOTONIC, as the press's
moment taken here at the click's release). parec's clock, an envelope of its arrivals, holds
only where the graph's cycle is as long as the blocks pipewire-pulse hands it: the first figure
checks the two against each other at a 46-ms cycle, where they must agree, and shows them at a
5.8-ms cycle, where they do not.

Targets for the PipeWire output: pause, stop, next, previous and a slider click heard <= 15 ms
after the press (median), Play and a resume within 10 ms of mpv --ao=pipewire's; no frame lost,
repeated or heard twice; program + server CPU while playing <= 0.5 x mpv --ao=pipewire's. The
libpulse output is held against mpv --ao=pulse as on PipeWire before (mpv + 10 ms). mpv's
columns are the comparison."""

import os
import subprocess
import sys
import time

import numpy as np

import fig_press
import frames
import procstat
from programs import Melova, Mpv, OutputMissing
from sound import RATE, GraphRecorder, PipeWireServer, Recorder
from table import Figure, failed, median

# (key, heading, how it is started)
COLUMNS = [("pipewire", "Melova PipeWire"), ("pulse", "Melova libpulse"), ("mpv-pulse", "mpv --ao=pulse"),
           ("mpv-pipewire", "mpv --ao=pipewire")]
CONDITIONS = [("alone", "alone"), ("beside", "beside another client")]
OURS = ("pipewire", "pulse")

FAST_MS = 15          # the PipeWire output: press -> heard
SLACK_MS = 10         # Play (PipeWire output) and the libpulse output: within this of mpv's
AGREE_MS = 2.0        # the two recorders at a 46-ms cycle: every frame's time within this
CPU_SECONDS = 30
CPU_RATIO = 0.5


def _fresh(ctx, name):
    return PipeWireServer(os.path.join(ctx.work, f"pipewire-{name}-{time.monotonic_ns()}"))


class OtherClient:
    """Another stream on the graph: silence played into the same sink through PipeWire's own
    tool at its default latency; it adds nothing to what the sink plays."""

    def __init__(self, server):
        with open("/dev/zero", "rb") as zeros:
            self.proc = subprocess.Popen(["pw-cat", "--playback", "--target", "bench", "--format", "s16", "--rate",
                                          str(RATE), "--channels", "2", "-"], env=server.env, stdin=zeros,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while not [s for s in server.sink_inputs() if not s[2]]:
            if time.monotonic() > end or self.proc.poll() is not None:
                self.stop()
                raise RuntimeError("the other client did not start playing")
            time.sleep(0.05)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


# ---- the recorders against each other -------------------------------------------------------

def _content_times(rec):
    """{(track, index): the time the recorder gives the frame} for every 500th clean frame."""
    kind, track, index = frames.decode(rec.frames)
    where = np.nonzero(kind == 1)[0][::500]
    return {(int(track[f]), int(index[f])): rec.time_of(int(f)) for f in where}


def recorder_check(ctx, folder):
    """The same frames timed by both recorders at once, a track played three times through
    pw-play at the largest cycle (2,048 frames, 46 ms) and at a small one (256 frames)."""
    out = []
    for quantum, judged in ((2048, True), (256, False)):
        server = _fresh(ctx, "check")
        try:
            graph = GraphRecorder(server, ctx.build)
            with graph, Recorder(server) as parec:
                for _ in range(3):
                    subprocess.run(["pw-play", f"--latency={quantum}", "--target", "bench",
                                    os.path.join(folder, "p1.wav")], env=server.env, check=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
                    time.sleep(0.5)
        finally:
            server.stop()
        a, b = _content_times(graph), _content_times(parec)
        diffs = [(a[k] - b[k]) * 1000 for k in a if k in b]
        cycle = graph.cycle_ms()
        what = (f"graph-clock recorder - parec recorder, the same frames, at a {cycle or 0:.1f}-ms cycle "
                f"[PipeWire]")
        if not diffs or graph.holes or graph.late:
            out.append(failed("3.10", what, "ms", f"within +-{AGREE_MS:g} ms" if judged else "(shown)",
                              f"the recorder missed {graph.holes} and was late for {graph.late} buffers"
                              if graph.holes or graph.late else "no frame heard by both"))
            continue
        worst = max(diffs, key=abs)
        said = f"worst {worst:+.1f} ms over {len(diffs)} frames; parec's cycle {parec.cycle_ms() or 0:.1f} ms"
        if judged:
            out.append(Figure("3.10", what, "ms", f"within +-{AGREE_MS:g} ms", diffs, abs(worst) <= AGREE_MS, said))
        else:
            out.append(Figure("3.10", what, "ms", "(parec's envelope at a small cycle)", diffs, True,
                              said + "; the presses are timed by the graph's clock", info=True))
    return out


# ---- presses --------------------------------------------------------------------------------

def _sessions(ctx, column, folder, repeats, beside):
    """Every session of one program on a fresh server: (results by press name, cycles, holes)."""
    server = _fresh(ctx, column)
    other = None
    try:
        other = OtherClient(server) if beside else None
        here = ctx.on(server, column if column in OURS else None)
        with GraphRecorder(server, ctx.build) as rec:
            phases = fig_press.Phases(rec)
            sessions = []
            for _ in range(repeats):
                if column in OURS:
                    sessions.append(fig_press.melova_session(here, folder, phases))
                else:
                    sessions.append(fig_press.mpv_session(here, folder, phases, ao=column.split("-", 1)[1]))
    finally:
        if other:
            other.stop()
        server.stop()
    results, cycles = {}, []
    for presses in sessions:
        cycles.append(rec.cycle_ms(presses[0][1], presses[-1][1]))
        for name, rows in fig_press.read_session(rec, presses).items():
            results.setdefault(name, []).extend(rows)
    if os.environ.get("BENCH_DIAG"):
        for name, rows in results.items():
            print(f"[diag] presses PipeWire {column} {'beside' if beside else 'alone'} {name}: "
                  + "; ".join(", ".join(f"{k} {v:.1f}" if isinstance(v, float) else f"{k} {v}" for k, v in r.items())
                              for r in rows), file=sys.stderr)
    return results, cycles, rec.holes + rec.late


# What each row reads from the sessions: (figure, label, unit, kind, press names, key).
# kind: "ms" (a median against a bound), "zero" (0 at every press), "landing" (within +-5 ms).
ROWS = [
    ("3.10", "press -> silence: pause", "ms", "ms", ("pause",), "ms"),
    ("3.10", "press -> silence: stop", "ms", "ms", ("stop",), "ms"),
    ("3.11", "press -> the new sound heard: Play", "ms", "ms", ("play",), "ms"),
    ("3.11", "press -> the new sound heard: Play resuming a pause", "ms", "ms", ("resume",), "ms"),
    ("3.11", "press -> the new sound heard: next", "ms", "ms", ("next",), "ms"),
    ("3.11", "press -> the new sound heard: previous", "ms", "ms", ("previous",), "ms"),
    ("3.11", "press -> the new sound heard: slider click (seek)", "ms", "ms", ("seek",), "ms"),
    ("3.12", "two tracks heard together: next", "ms", "zero", ("next",), "mixed"),
    ("3.12", "two tracks heard together: previous", "ms", "zero", ("previous", "previous-near-end"), "mixed"),
    ("3.12", "two sounds heard together: Play", "ms", "zero", ("play",), "mixed"),
    ("3.12", "two places of one track heard together: slider click", "ms", "zero", ("seek",), "mixed"),
    ("3.12", f"previous {fig_press.NEAR_END_S:g} s before the end: another track heard first", "ms", "zero",
     ("previous-near-end",), "wrong"),
    ("3.12", "start of the new track not heard (Play, next, previous)", "frames", "zero",
     ("play", "next", "previous", "previous-near-end"), "start_lost"),
    ("3.13", "pause/resume: frames repeated, heard against the file", "frames", "zero", ("resume",), "repeated"),
    ("3.13", "pause/resume: frames lost, heard against the file", "frames", "zero", ("resume",), "lost"),
    ("3.14", "slider click: where the sound lands - the slider's value (+ late)", "ms", "landing", ("seek",),
     "landing"),
]
FAST = {"pause", "stop", "next", "previous", "seek"}


def _values(results, names, key):
    return sum(([r.get(key) for r in results.get(n, [])] for n in names), [])


def _cell(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return f"{median(values):.1f} ({min(values):.1f}-{max(values):.1f})" if len(values) > 1 else f"{values[0]:.1f}"


def _target(column, kind, names, measured):
    """(the target's text, a test of the values) for one of Melova's columns; `measured` gives
    another column's values of the same row (the same condition)."""
    if kind == "zero":
        return "0 (every press)", lambda v: max(v) == 0
    if kind == "landing":
        return f"within +-{fig_press.LANDING_MS} ms", lambda v: abs(max(v, key=abs)) <= fig_press.LANDING_MS
    if column == "pipewire" and names[0] in FAST:
        return f"<= {FAST_MS} ms", lambda v: median(v) <= FAST_MS
    mpv = "mpv-pipewire" if column == "pipewire" else "mpv-pulse"
    theirs = [x for x in measured(mpv) if x is not None]
    if not theirs:
        return f"<= {mpv.replace('-', ' --ao=')} + {SLACK_MS} ms", lambda v: False
    bound = median(theirs) + SLACK_MS
    return f"<= {mpv.replace('-', ' --ao=')} + {SLACK_MS} ms ({bound:.1f})", lambda v: median(v) <= bound


def measure(ctx, folder, repeats):
    """The press table on PipeWire: figures with verdicts for Melova's two outputs, and the
    side-by-side table of every column (printed by main.py)."""
    got = {}  # (column, condition) -> (results, cycles) or the reason it has none
    for condition, _ in CONDITIONS:
        for column, heading in COLUMNS:
            t = time.monotonic()
            print(f"[bench]   presses on PipeWire: {heading}, {condition} ...", file=sys.stderr, flush=True)
            try:
                results, cycles, holes = _sessions(ctx, column, folder, repeats, condition == "beside")
                got[(column, condition)] = ((results, cycles) if not holes else
                                            f"the recorder missed or was late for {holes} buffers")
            except OutputMissing as e:
                got[(column, condition)] = f"not built (it said: {e.said})"
            except Exception as e:
                got[(column, condition)] = f"not measured: {e}"
            print(f"[bench]   ... {time.monotonic() - t:.0f} s", file=sys.stderr, flush=True)
    figures, table = [], []
    for condition, said in CONDITIONS:
        def measured(column, names, key):
            g = got[(column, condition)]
            return _values(g[0], names, key) if not isinstance(g, str) else []

        cycle_cells = []
        for column, _ in COLUMNS:
            g = got[(column, condition)]
            cycle_cells.append("n/a" if isinstance(g, str) else _cell(g[1]))
        table.append(["3.10", f"graph cycle while playing [{said}]", "ms"] + cycle_cells + ["(as each asks)", ""])
        for fid, label, unit, kind, names, key in ROWS:
            cells = [_cell(measured(c, names, key)) for c, _ in COLUMNS]
            verdicts = []
            for column in OURS:
                heading = dict(COLUMNS)[column]
                what = f"{label} [PipeWire, {heading} output, {said}]"
                target, test = _target(column, kind, names, lambda c: measured(c, names, key))
                g = got[(column, condition)]
                values = measured(column, names, key)
                if isinstance(g, str):
                    figures.append(failed(fid, what, unit, target, g))
                elif not values or None in values:
                    figures.append(failed(fid, what, unit, target, "not measured at every press"
                                          + f" ({', '.join('-' if v is None else f'{v:.4g}' for v in values)})"))
                else:
                    others = "; ".join(f"{h} {cells[i]}" for i, (c, h) in enumerate(COLUMNS) if c != column)
                    figures.append(Figure(fid, what, unit, target, values, test(values), others))
                verdicts.append(f"{'PASS' if figures[-1].passed else 'FAIL'} ({target})" if not isinstance(g, str)
                                else f"FAIL ({g.split(' (')[0]})")
            table.append([fid, f"{label} [{said}]", unit] + cells + verdicts)
    missing = [f"{h}, {c}: {got[(k, c)]}" for c, _ in CONDITIONS for k, h in COLUMNS if isinstance(got[(k, c)], str)]
    return figures, {"head": ["figure", "what", "unit"] + [h for _, h in COLUMNS]
                     + [f"{dict(COLUMNS)[c]} verdict" for c in OURS], "rows": table, "missing": missing}


# ---- cost while playing ------------------------------------------------------------------

def _server_pids(server):
    return [p.pid for p in server.procs[1:]]  # pipewire, wireplumber, pipewire-pulse (not the bus)


def _cost(server, pid, seconds):
    """(% of a core for the program and the server's processes together, the server alone,
    program wake-ups/s, server wake-ups/s) over `seconds`."""
    pids = _server_pids(server)
    c0 = procstat.cpu_seconds(pid)
    s0 = sum(procstat.cpu_seconds(p) for p in pids)
    w0 = sum(sum(procstat.switches_by_thread(p).values()) for p in pids)  # the server's threads stay
    t0 = time.monotonic()
    woke = procstat.Wakeups(pid).over(seconds)
    dt = time.monotonic() - t0
    server_woke = sum(sum(procstat.switches_by_thread(p).values()) for p in pids) - w0
    prog = procstat.cpu_seconds(pid) - c0
    srv = sum(procstat.cpu_seconds(p) for p in pids) - s0
    return (prog + srv) / dt * 100, srv / dt * 100, woke / dt, server_woke / dt


def playing(ctx, long_dir, repeats):
    """Program + server CPU while one 44.1-kHz stereo track plays, each program alone on a fresh
    server."""
    path = os.path.join(long_dir, "long.wav")
    got = {}
    for column, heading in COLUMNS:
        print(f"[bench]   playing on PipeWire: {heading} ...", file=sys.stderr, flush=True)
        rows = []
        try:
            for _ in range(repeats):
                server = _fresh(ctx, f"cost-{column}")
                try:
                    here = ctx.on(server, column if column in OURS else None)
                    if column in OURS:
                        m = Melova(here, [long_dir]).start()
                        try:
                            m.mark_first_row()
                            m.click("Command3")
                            time.sleep(3)
                            if not [s for s in server.sink_inputs() if not s[2]]:
                                raise RuntimeError("Melova was not playing")
                            rows.append(_cost(server, m.pid, CPU_SECONDS))
                        finally:
                            m.remove()
                    else:
                        mpv = Mpv(here, [path], ao=column.split("-", 1)[1])
                        try:
                            time.sleep(3)
                            rows.append(_cost(server, mpv.pid, CPU_SECONDS))
                        finally:
                            mpv.remove()
                finally:
                    server.stop()
            got[column] = rows
        except OutputMissing as e:
            got[column] = f"not built (it said: {e.said})"
        except Exception as e:
            got[column] = f"not measured: {e}"
    out = []
    ref = got.get("mpv-pipewire")
    for column, heading in COLUMNS:
        g = got[column]
        name = f"CPU playing {CPU_SECONDS} s 44.1 kHz stereo, program + server [PipeWire, {heading}]"
        judged = column == "pipewire"
        if isinstance(g, str):
            out.append(failed("3.5", name, "% core", "<= 0.5 x mpv --ao=pipewire" if judged else "(comparison)", g))
            continue
        total = [r[0] for r in g]
        said = (f"server {_cell([r[1] for r in g])} % core; wake-ups/s program {_cell([r[2] for r in g])}, "
                f"server {_cell([r[3] for r in g])}")
        if judged:
            if isinstance(ref, str) or not ref:
                out.append(failed("3.5", name, "% core", "<= 0.5 x mpv --ao=pipewire", f"mpv --ao=pipewire {ref}"))
                continue
            bound = CPU_RATIO * median([r[0] for r in ref])
            out.append(Figure("3.5", name, "% core", f"<= {CPU_RATIO:g} x mpv --ao=pipewire ({bound:.2f})", total,
                              median(total) <= bound,
                              f"ratio {median(total) / median([r[0] for r in ref]):.2f}; {said}"))
        else:
            out.append(Figure("3.5", name, "% core", "(comparison)", total, True, said, info=True))
    return out
