"""Runs every figure on one private X server and one private sound server and prints the table.

    main.py BUILD_DIR WORK_DIR REPEATS CPU_REPEATS [ENGINE_FIGURES_FILE]

Exits 1 when any figure misses its target or could not be measured."""

import os
import signal
import sys
import time
import traceback

import fig_cost
import fig_play
import fig_stall
import fig_startup
import fig_tracklist
from programs import Context, SessionBus
from sound import PulseServer
from table import Figure, failed, render
from xsession import Screen, XServer

OPS = {"<=": lambda a, b: a <= b, "<": lambda a, b: a < b, ">=": lambda a, b: a >= b,
       ">": lambda a, b: a > b, "==": lambda a, b: a == b}


def engine_figures(path, wanted=("3.9",)):
    """Lines `FIGURE <id> <value> <unit> target <op> <value> <PASS|FAIL>` of the engine-level
    bench; the verdict is checked again against the numbers given."""
    out = []
    seen = set()
    if path and os.path.exists(path):
        for line in open(path):
            t = line.split()
            if len(t) != 8 or t[0] != "FIGURE" or t[4] != "target":
                continue
            fid = t[1]
            try:
                value, limit = float(t[2]), float(t[6])
                ok = OPS[t[5]](value, limit) and t[7] == "PASS"
            except (ValueError, KeyError):
                out.append(failed(fid.split("-")[0], fid, t[3], f"{t[5]} {t[6]}", f"unreadable: {line.strip()}"))
                continue
            number, _, what = fid.partition("-")
            seen.add(number)
            out.append(Figure(number, what or fid, t[3], f"{t[5]} {t[6]}", [value], ok, "engine level"))
    for fid in wanted:
        if not any(s == fid or s.startswith(fid + ".") for s in seen):
            out.append(failed(fid, "engine-level figure", "-", "-", "not reported by bench_player"))
    return out


def step(figures, what, fn, *args):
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
        t = time.monotonic()
        folders, slow_src = fig_tracklist.make_fixtures(fixtures)
        print(f"[bench] track-list folders made in {time.monotonic() - t:.0f} s", file=sys.stderr, flush=True)

        latency = step(figures, "3.2 click to sound", fig_play.click_to_sound, ctx, one, repeats)
        first = latency[0].median if latency and latency[0].values else None
        step(figures, "3.3 track changes", fig_play.track_changes, ctx, changes, plan, repeats)
        step(figures, "3.7 window stalls", fig_stall.measure, ctx, alternating)
        step(figures, "3.1 start-up", fig_startup.measure, ctx, repeats)
        step(figures, "3.6 idle", fig_cost.idle, ctx, short_dir)
        step(figures, "3.5 playing", fig_cost.playing, ctx, long_dir, cpu_repeats)
        step(figures, "3.8 track lists", fig_tracklist.measure, ctx, folders, slow_src, repeats, first)
    finally:
        bus.stop()
        pulse.stop()
        xserver.stop()
    figures += engine_figures(engine)
    figures.sort(key=lambda f: [int(p) for p in f.fid.split(".") if p.isdigit()])
    print(render(figures))
    missed = [f for f in figures if not f.passed]
    print()
    if missed:
        print(f"FAIL: {len(missed)} of {len(figures)} figures missed their target or were not measured:")
        for f in missed:
            print(f"  {f.fid} {f.name}" + (f" ({f.reason})" if f.reason else ""))
        return 1
    print(f"PASS: all {len(figures)} figures within their targets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
