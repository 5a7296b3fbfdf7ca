"""3.5 CPU and memory while playing, against mpv; 3.6 the program at rest.

CPU is utime + stime from /proc for the program and for the sound server over the same window
of time. Wake-ups are the context switches of all the program's threads. The sound server's
CPU at rest is set against the same server with no client at all, measured in the same run."""

import os
import shutil
import time

import frames
import procstat
from programs import Melova, MinimalWindow, Mpv
from table import Figure, failed, median

PLAY_SECONDS = 60
WINDOW = 5.0       # idle states are read in windows of this length
IDLE_SECONDS = 30
NOISE = 0.05       # % of a core: what "within noise" allows above the no-client maximum


def make_fixtures(root):
    long_dir = os.path.join(root, "long")
    os.makedirs(long_dir)
    frames.indexed_track(os.path.join(long_dir, "long.wav"), 1, (PLAY_SECONDS + 8) * 44100)
    short_dir = os.path.join(root, "short")
    os.makedirs(short_dir)
    frames.indexed_track(os.path.join(short_dir, "short.wav"), 1, 2 * 44100)
    return long_dir, short_dir


def _cpu_window(pid, server_pid, seconds):
    c0, s0 = procstat.cpu_seconds(pid), procstat.cpu_seconds(server_pid)
    time.sleep(seconds)
    return procstat.cpu_seconds(pid) - c0, procstat.cpu_seconds(server_pid) - s0


MEMORY_TARGET = 1.3  # x the window that draws Japanese


def window_mb(ctx, japanese=True):
    """Peak resident memory of the minimal window once it is on the screen: the one that draws
    four captions in the program's font, or the empty one."""
    w = MinimalWindow(ctx, japanese=japanese).start()
    try:
        ctx.screen.wait_window(w.pid, 60)
        time.sleep(1.0)
        _keep_smaps(ctx, w.pid, "japanese-window" if japanese else "empty-window")
        return procstat.memory_kb(w.pid, "VmHWM") / 1024
    finally:
        w.quit()
        w.remove()


def _keep_smaps(ctx, pid, name):
    """Every mapping's resident size at the moment measured, to see where the memory is."""
    if ctx.keep:
        shutil.copyfile(f"/proc/{pid}/smaps", os.path.join(ctx.keep, f"smaps-{name}.txt"))


def playing(ctx, long_dir, repeats):
    path = os.path.join(long_dir, "long.wav")
    ours, theirs, ours_server, theirs_server, ours_mem, theirs_mem = [], [], [], [], [], []
    problems = []
    for _ in range(repeats):
        m = Melova(ctx, [long_dir]).start()
        try:
            m.mark_first_row()
            m.click("Command3")
            time.sleep(3)
            prog, server = _cpu_window(m.pid, ctx.pulse.pid, PLAY_SECONDS)
            ours_mem.append(procstat.memory_kb(m.pid, "VmHWM") / 1024)
            _keep_smaps(ctx, m.pid, "playing")
            if not [s for s in ctx.pulse.sink_inputs() if not s[2]]:
                problems.append("Melova was not playing")
            ours.append(prog + server)
            ours_server.append(server)
        finally:
            m.remove()
        mpv = Mpv(ctx, [path])
        try:
            time.sleep(3)
            prog, server = _cpu_window(mpv.pid, ctx.pulse.pid, PLAY_SECONDS)
            theirs_mem.append(procstat.memory_kb(mpv.pid, "VmHWM") / 1024)
            theirs.append(prog + server)
            theirs_server.append(server)
        finally:
            mpv.remove()
    floor_mem = [window_mb(ctx) for _ in range(repeats)]
    empty_mem = [window_mb(ctx, japanese=False) for _ in range(repeats)]
    name = f"CPU playing {PLAY_SECONDS} s 44.1 kHz 16-bit stereo, program + server"
    mem = "peak resident memory while playing"
    if problems:
        return [failed("3.5", name, "s", "<= 0.5 x mpv + server", problems[0]),
                failed("3.5", mem, "MB", "<= 0.5 x mpv", problems[0]),
                failed("3.5", mem, "MB", f"<= {MEMORY_TARGET:g} x Japanese window", problems[0])]
    limit = 0.5 * median(theirs)
    return [
        Figure("3.5", name, "s", "<= 0.5 x (mpv + server)", ours, median(ours) <= limit,
               f"mpv+server {median(theirs):.3f} s; ratio {median(ours) / median(theirs):.2f}; "
               f"server {median(ours_server):.3f} s vs {median(theirs_server):.3f} s with mpv"),
        Figure("3.5", mem, "MB", "<= 0.5 x mpv", ours_mem, median(ours_mem) <= 0.5 * median(theirs_mem),
               f"mpv {median(theirs_mem):.1f} MB; ratio {median(ours_mem) / median(theirs_mem):.2f}"),
        Figure("3.5", mem, "MB", f"<= {MEMORY_TARGET:g} x Japanese window", ours_mem,
               median(ours_mem) <= MEMORY_TARGET * median(floor_mem),
               f"Japanese window {median(floor_mem):.1f} MB, ratio {median(ours_mem) / median(floor_mem):.2f}; "
               f"empty window {median(empty_mem):.1f} MB, ratio {median(ours_mem) / median(empty_mem):.2f}"),
    ]


def _windows(pid, server_pid, seconds):
    """Per window: (program wake-ups per second, server CPU in % of a core)."""
    out = []
    counter = procstat.Wakeups(pid) if pid else None
    for _ in range(int(seconds / WINDOW)):
        s0 = procstat.run_ns(server_pid)
        t0 = time.monotonic()
        woke = counter.over(WINDOW) if counter else time.sleep(WINDOW) or 0
        dt = time.monotonic() - t0
        out.append((woke / dt, (procstat.run_ns(server_pid) - s0) / dt / 1e7))
    return out


def _stopped(m):
    m.click("Command3")
    time.sleep(1.0)
    m.click("Command6")
    time.sleep(1.0)


def _ran_out(m):
    m.click("Command3")
    time.sleep(2.0 + 2.0)


def _paused(m):
    m.click("Command3")
    time.sleep(1.0)
    m.click("Command7")
    time.sleep(6.0)  # the player may keep the device for its first 5 s of pause


def idle(ctx, short_dir):
    baseline = [s for _, s in _windows(None, ctx.pulse.pid, IDLE_SECONDS)]
    limit = max(baseline) + NOISE
    out = []
    for label, action in (("after Stop", _stopped), ("after the list ran out", _ran_out),
                          ("paused", _paused)):
        m = Melova(ctx, [short_dir]).start()
        try:
            m.mark_first_row()
            action(m)
            windows = _windows(m.pid, ctx.pulse.pid, IDLE_SECONDS)
        except Exception as e:
            out.append(failed("3.6", f"idle {label}: wake-ups", "/s", "< 20", f"not measured: {e}"))
            continue
        finally:
            m.remove()
        wake = [w for w, _ in windows]
        server = [s for _, s in windows]
        out.append(Figure("3.6", f"idle {label}: program wake-ups", "/s", "< 20 (every 5-s window)", wake,
                          max(wake) < 20, f"{IDLE_SECONDS} s in {len(wake)} windows"))
        # At rest the program wakes for its window's 500-ms tick and nothing else.
        out.append(Figure("3.6", f"idle {label}: wake-ups beyond the window's tick", "/s", "<= 0.2",
                          [max(0.0, w - 2.0) for w in wake], max(wake) - 2.0 <= 0.2,
                          "the tick is 2/s; every 5-s window"))
        out.append(Figure("3.6", f"idle {label}: sound server CPU", "% core", f"<= {limit:.3f} (no client + noise)",
                          server, median(server) <= limit,
                          f"no client {median(baseline):.3f} ({min(baseline):.3f}-{max(baseline):.3f})"))
    return out
