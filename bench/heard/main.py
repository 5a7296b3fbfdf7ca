"""Runs every figure on one private X server and one private sound server and prints the table;
the presses (3.10-3.14) again on a private PipeWire, started for them.

    main.py BUILD_DIR WORK_DIR REPEATS CPU_REPEATS [ENGINE_FIGURES_FILE]

Exits 1 when any figure misses its target or could not be measured. BENCH_ONLY=3.1,3.5 (figure
numbers, comma-separated) runs only those figures; a partial run is never a full verdict."""

import os
import signal
import subprocess
import sys
import time
import traceback

import fig_cost
import fig_pipewire
import fig_play
import fig_press
import fig_stall
import fig_startup
import fig_tracklist
from programs import Context, OutputMissing, SessionBus
from sound import PipeWireServer, PulseServer
from table import Figure, failed, render, render_grid
from xsession import Screen, XServer

OPS = {"<=": lambda a, b: a <= b, "<": lambda a, b: a < b, ">=": lambda a, b: a >= b,
       ">": lambda a, b: a > b, "==": lambda a, b: a == b}


def engine_figures(lines, wanted=("3.7", "3.9")):
    """Lines `FIGURE <id> <value> <unit> target <op> <value> <PASS|FAIL>` of the benches below
    the window; the verdict is checked again against the numbers given, and a line that gives
    no number is a failure with what it says."""
    out = []
    seen = set()
    for line in lines:
        t = line.split()
        if not t or t[0] != "FIGURE" or len(t) < 2:
            continue
        number, _, what = t[1].partition("-")
        seen.add(number)
        try:
            if len(t) != 8 or t[4] != "target":
                raise ValueError
            value, limit = float(t[2]), float(t[6])
            ok = OPS[t[5]](value, limit) and t[7] == "PASS"
        except (ValueError, KeyError):
            said = line[line.find("(") + 1 : line.rfind(")")] if "(" in line else " ".join(t[2:])
            out.append(failed(number, f"below the window: {what or 'figure'}", "-", "-", said or "no value"))
            continue
        out.append(Figure(number, f"below the window: {what or 'figure'}", t[3], f"{t[5]} {t[6]}", [value], ok,
                          "bench_player / bench_library"))
    for fid in wanted:
        if fid not in seen:
            out.append(failed(fid, "engine-level figure", "-", "-", "not reported"))
    return out


def engine_changes(ctx):
    """bench_player's 3.7 (the longest window-thread call into the player over 100 changes), on
    the run's sound server and, named apart, on SDL's dummy driver."""
    out = []
    for driver, env in (("pulseaudio", dict(ctx.pulse.env)), ("dummy", dict(os.environ))):
        env["SDL_AUDIODRIVER"] = driver
        run = subprocess.run([os.path.join(ctx.build, "bench", "bench_player"), "changes", "100"], env=env,
                             capture_output=True, text=True, timeout=600)
        named = f"FIGURE 3.7-longest-player-call-on-{driver} "
        lines = [x.replace("FIGURE 3.7 ", named, 1) for x in run.stdout.splitlines() if x.startswith("FIGURE ")]
        out += lines or [named + "- - target - - FAIL (bench_player changes reported nothing)"]
    return out


def engine_seeks(ctx, repeats):
    """bench_seek's seeks in a one-hour GSM 6.10 file, heard through the run's sound server (the
    SDL figures come from engine_figures.sh)."""
    env = dict(ctx.pulse.env)
    env["MELOVA_AUDIO_OUTPUT"] = "pulse"
    run = subprocess.run([os.path.join(ctx.build, "bench", "bench_seek"), str(repeats)], env=env, capture_output=True,
                         text=True, timeout=600)
    lines = [x.replace("FIGURE 3.9-gsm-seek-heard", "FIGURE 3.9-gsm-seek-heard-on-pulseaudio", 1)
             for x in run.stdout.splitlines() if x.startswith("FIGURE 3.9-gsm-seek-heard")]
    return lines or ["FIGURE 3.9-gsm-seek-heard-on-pulseaudio - - target - - FAIL (bench_seek reported nothing)"]


ONLY = [x.strip() for x in os.environ.get("BENCH_ONLY", "").split(",") if x.strip()]
# The servers the presses (3.10-3.14) are measured on; both unless told.
SERVERS = [x.strip().lower() for x in os.environ.get("BENCH_SERVERS", "pulseaudio,pipewire").split(",") if x.strip()]
PRESS_FIGURES = ("3.10", "3.11", "3.12", "3.13", "3.14")
SLOW_SHARE = "3.8-slow"


def wanted(fid):
    if fid == SLOW_SHARE:  # a part of 3.8 that runs alone too
        return not ONLY or "3.8" in ONLY or fid in ONLY
    if fid in PRESS_FIGURES:
        return not ONLY or any(f in ONLY for f in PRESS_FIGURES)
    return not ONLY or fid in ONLY


def presses_on_pipewire(ctx, folder, repeats, grids):
    """The two recorders against each other, then the press table on private PipeWire servers
    (a fresh one for each program and condition; they stay out of the CPU and idle figures)."""
    figures = fig_pipewire.recorder_check(ctx, folder)
    pressed, grid = fig_pipewire.measure(ctx, folder, repeats)
    grids.append(("Presses on PipeWire, heard by the graph's clock (median (min-max) of every press)", grid))
    return figures + pressed


def changes_on_pipewire(ctx, changes, plan, repeats):
    """Track changes through the PipeWire output on a private PipeWire of their own."""
    server = PipeWireServer(os.path.join(ctx.work, "pipewire-changes"))
    try:
        figures = fig_play.track_changes(ctx.on(server, "pipewire"), changes, plan, repeats)
    except OutputMissing as e:
        figures = [failed("3.3", "track changes heard", "frames", "0 (every change)", f"not built (it said: {e.said})")]
    finally:
        server.stop()
    for f in figures:
        f.name += " [PipeWire, Melova PipeWire output]"
    return figures


def step(figures, what, fn, *args):
    if not wanted(what.split()[0]):
        return []
    t = time.monotonic()
    print(f"[bench] {what} ...", file=sys.stderr, flush=True)
    try:
        result = fn(*args)
    except Exception as e:
        traceback.print_exc()
        result = [failed(what.split()[0], what, "-", "-", f"not measured: {e}")]
    figures += result
    print(f"[bench] {what}: {time.monotonic() - t:.0f} s", file=sys.stderr, flush=True)
    return result


def main():
    # A stopped run still takes down its servers and programs (the finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build, work, repeats, cpu_repeats = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    engine = sys.argv[5] if len(sys.argv) > 5 else None
    figures = []
    grids = []  # (title, grid) printed after the table
    lines = open(engine).read().splitlines() if engine and os.path.exists(engine) else []
    xserver = XServer()
    pulse = PulseServer(os.path.join(work, "runtime"))
    bus = SessionBus()
    try:
        ctx = Context(build, xserver, Screen(xserver.name), pulse, work, bus)
        fixtures = os.path.join(work, "fixtures")
        os.makedirs(fixtures)
        one, changes, plan = fig_play.make_fixtures(fixtures)
        long_dir, short_dir = fig_cost.make_fixtures(fixtures)
        alternating = fig_stall.make_fixtures(fixtures)
        presses = fig_press.make_fixtures(fixtures)
        folders = slow_src = call_off_src = None
        if wanted(SLOW_SHARE):
            slow_src = fig_tracklist.make_slow_fixture(fixtures)
        if wanted("3.8"):
            t = time.monotonic()
            folders = fig_tracklist.make_fixtures(fixtures)
            call_off_src = fig_tracklist.make_call_off_fixture(fixtures)
            print(f"[bench] track-list folders made in {time.monotonic() - t:.0f} s", file=sys.stderr, flush=True)

        latency = step(figures, "3.2 click to sound", fig_play.click_to_sound, ctx, one, repeats)
        first = latency[0].median if latency and latency[0].values else None
        step(figures, "3.3 track changes", fig_play.track_changes, ctx, changes, plan, repeats)
        if "pipewire" in SERVERS:
            step(figures, "3.3 track changes on PipeWire", changes_on_pipewire, ctx, changes, plan, repeats)
        if "pulseaudio" in SERVERS:
            step(figures, "3.10 presses on PulseAudio", fig_press.measure, ctx, presses, repeats)
        if "pipewire" in SERVERS:
            step(figures, "3.10 presses on PipeWire", presses_on_pipewire, ctx, presses, repeats, grids)
        step(figures, "3.7 window stalls", fig_stall.measure, ctx, alternating)
        if wanted("3.7"):
            print("[bench] 3.7 engine level ...", file=sys.stderr, flush=True)
            try:
                lines += engine_changes(ctx)
            except Exception as e:
                lines.append(f"FIGURE 3.7 - - target - - FAIL (bench_player changes: {e})")
        if wanted("3.9"):
            print("[bench] 3.9 seeks in GSM 6.10 ...", file=sys.stderr, flush=True)
            try:
                lines += engine_seeks(ctx, repeats)
            except Exception as e:
                lines.append(f"FIGURE 3.9-gsm-seek-heard-on-pulseaudio - - target - - FAIL (bench_seek: {e})")
        step(figures, "3.1 start-up", fig_startup.measure, ctx, repeats)
        step(figures, "3.6 idle", fig_cost.idle, ctx, short_dir)
        step(figures, "3.5 playing", fig_cost.playing, ctx, long_dir, cpu_repeats)
        if "pipewire" in SERVERS:
            step(figures, "3.5 playing on PipeWire", fig_pipewire.playing, ctx, long_dir, cpu_repeats)
        step(figures, "3.8 track lists", fig_tracklist.measure, ctx, folders, repeats, first)
        step(figures, f"{SLOW_SHARE} slow share", fig_tracklist.slow_share, ctx, slow_src, repeats, first)
        step(figures, "3.8 builds called off", fig_tracklist.call_off, ctx, call_off_src, repeats)
    finally:
        bus.stop()
        pulse.stop()
        xserver.stop()
    figures += engine_figures(lines, tuple(f for f in ("3.7", "3.9") if wanted(f)))
    figures.sort(key=lambda f: [int(p) for p in f.fid.split(".") if p.isdigit()])
    print(render(figures))
    for title, grid in grids:
        print()
        print(title)
        print(render_grid(grid["head"], grid["rows"]))
        for said in grid["missing"]:
            print(f"  {said}")
    missed = [f for f in figures if not f.passed]
    print()
    if missed:
        print(f"FAIL: {len(missed)} of {len(figures)} figures missed their target or were not measured:")
        for f in missed:
            print(f"  {f.fid} {f.name}" + (f" ({f.reason})" if f.reason else ""))
        return 1
    partial = [f"only {', '.join(ONLY)}"] if ONLY else []
    if os.environ.get("BENCH_OUTPUT", "pulse") != "pulse":
        partial.append(f"on the program's {os.environ['BENCH_OUTPUT']} output")
    if set(SERVERS) != {"pulseaudio", "pipewire"}:
        partial.append(f"presses on {', '.join(SERVERS) or 'no server'} only")
    print(f"PASS: all {len(figures)} figures within their targets" + (f" ({'; '.join(partial)})" if partial else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
