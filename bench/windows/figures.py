#!/usr/bin/env python3
"""The Windows program's figures under Wine, with what it is measured against in the same run.

    figures.py ZIP WINDOWS_BUILD_DIR REPEATS

One private X server, one private PulseAudio server with a null sink (its monitor recorded: what
is measured is what is heard) and one Wine prefix serve every program of the run: melova.exe
from the unpacked zip, the minimal Qt window built the same way (windows_minimal_window.exe), a
WASAPI program of the build's own (windows_wasapi_floor.exe) and mpv (a Linux program, on the
same sound server).

The program runs on each of its two outputs in turn (MELOVA_AUDIO_OUTPUT=wasapi, then sdl): every
press as it is heard (Play, next, previous, a slider click, pause, resume, stop), the folder played
through (44.1 kHz stereo, 48 kHz mono, 44.1 kHz stereo) and the program's CPU meanwhile. The
WASAPI output's figures have targets; the SDL output's stand beside them. The floor program
times what Wine's WASAPI itself takes for the same presses on a stream it holds open: where that
floor is within 5 ms of a target, the target becomes the floor plus 5 ms (the table says so).
Each figure is the median of REPEATS; its verdict is printed, and the exit status is 1 when any
figure misses or cannot be measured."""

import os
import shutil
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "windows"))

from winesession import WineMelova, WineSession  # noqa: E402

import frames  # noqa: E402
from fig_startup import Started, settled_image, timed  # noqa: E402
from programs import Context, Mpv  # noqa: E402
from sound import Recorder  # noqa: E402
from procstat import run_ns  # noqa: E402
from table import Figure, failed, median, render  # noqa: E402

RATE = 44100
OUTPUTS = ("wasapi", "sdl")  # MELOVA_AUDIO_OUTPUT: the one measured, then the one it is held against
# The folder: 44.1 kHz stereo, 48 kHz mono, 44.1 kHz stereo (a change of format each way).
LENGTHS = {1: 3 * RATE, 2: 2 * RATE, 3: 4 * RATE}
PLAN = [("indexed", 1, LENGTHS[1]), ("level", 2, LENGTHS[2]), ("indexed", 3, LENGTHS[3])]
EARLY_S = 0.002  # a press's answer is looked for from this long before it (the recording's clock)


class Minimal:
    """The minimal Qt window of the Windows build, copied beside the zip's DLLs so that it loads
    exactly what the program loads."""

    def __init__(self, prefix, screen, program_folder, build):
        self.prefix, self.screen = prefix, screen
        self.exe = os.path.join(program_folder, "windows_minimal_window.exe")
        shutil.copy(os.path.join(build, "windows_minimal_window.exe"), self.exe)

    def start(self):
        self.proc = self.prefix.start(self.exe, "--stay")
        self.pid = self.proc.pid

    def quit(self):
        w = self.screen.window_of(self.pid)
        if w is not None:
            self.screen.close(w)
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)


def silence_after(rec, t, limit=1.0):
    """When the sound stopped after t for good (the end of the last loud frame in the second
    after t), from the finished recording."""
    start = rec.frame_at(t)
    end = rec.frame_at(t + limit)
    chunk = rec.frames[max(0, start):end]
    loud = (abs(chunk) >= frames.SILENCE).any(axis=1).nonzero()[0]
    return t if len(loud) == 0 else rec.time_of(start + int(loud[-1]) + 1)


def new_sound_after(rec, t, limit=1.0):
    """When the first sound after t was heard that does not carry on what was heard at t
    (another track, another place in it, or sound after silence), from the finished recording."""
    f0 = max(0, rec.frame_at(t - EARLY_S))
    chunk = rec.frames[f0:rec.frame_at(t + limit)]
    if len(chunk) == 0:
        return None
    kind, track, index = frames.decode(chunk)
    if kind[0] == 1:
        carried = (kind == 1) & (track == track[0]) & (index == index[0] + np.arange(len(kind)))
    elif kind[0] == 2:
        carried = kind == 2
    else:
        carried = np.zeros(len(kind), dtype=bool)
    new = np.nonzero((kind != 0) & ~carried)[0]
    return None if len(new) == 0 else rec.time_of(f0 + int(new[0]))


def ms_after(t, heard):
    return None if heard is None else max(0.0, (heard - t) * 1000)


def pause_resume_jump(rec, t_pause, t_resume):
    """Frames lost (or, negative, repeated) across a pause: the last indexed frame heard before
    the resume against the first after it."""
    kind, track, index = frames.decode(rec.frames[rec.frame_at(t_pause) - RATE // 2:rec.frame_at(t_resume + 1.0)])
    split = RATE // 2 + rec.frame_at(t_resume) - rec.frame_at(t_pause)
    before = np.nonzero(kind[:split] == 1)[0]
    after = np.nonzero(kind[split:] == 1)[0]
    if len(before) == 0 or len(after) == 0 or track[before[-1]] != track[split + after[0]]:
        return None
    return int(index[split + after[0]]) - int(index[before[-1]]) - 1


def press_run(prefix, screen, pulse, program, output):
    """One run of the program on `output`: Play, next, previous, a slider click, pause, resume,
    stop; then the folder played through, timed for the program's CPU."""
    r = {}
    melova = WineMelova(prefix, screen, program, env={"MELOVA_AUDIO_OUTPUT": output}).start()
    time.sleep(0.5)
    melova.mark_first_row()
    with Recorder(pulse) as rec:
        t_play = melova.click("Command3")
        rec.wait_sound(t_play, 20)
        time.sleep(1.2)
        t_next = melova.click("Command4")
        time.sleep(1.2)
        t_prev = melova.click("Command5")
        time.sleep(1.2)
        t_seek = melova.click("Slider1")
        time.sleep(0.8)
        t_pause = melova.click("Command7")
        time.sleep(0.7)
        t_resume = melova.click("Command3")
        time.sleep(0.5)
        t_stop = melova.click("Command6")
        time.sleep(1.0)
    r["click"] = ms_after(t_play, rec.heard_since(t_play))
    r["next"] = ms_after(t_next, new_sound_after(rec, t_next))
    r["previous"] = ms_after(t_prev, new_sound_after(rec, t_prev))
    r["seek"] = ms_after(t_seek, new_sound_after(rec, t_seek))
    r["pause"] = (silence_after(rec, t_pause, t_resume - t_pause - 0.05) - t_pause) * 1000
    r["stop"] = (silence_after(rec, t_stop) - t_stop) * 1000
    r["jump"] = pause_resume_jump(rec, t_pause, t_resume)
    # The first track from its first frame: at Play and again at previous.
    heads = []
    for since, until in ((t_play, t_next), (t_prev, t_seek)):
        kind, track, index = frames.decode(rec.frames[rec.frame_at(since):rec.frame_at(until)])
        first = index[(kind == 1) & (track == 1)]
        heads.append(int(first.min()) if len(first) else None)
    r["head"] = None if None in heads else max(heads)

    # Played through: every change of track, and what the program's process spends meanwhile.
    with Recorder(pulse) as rec:
        t_play = melova.click("Command3")
        rec.wait_sound(t_play, 20)
        time.sleep(0.5)
        server = wineserver_pid()
        cpu0, server0, wall0 = run_ns(melova.pid), run_ns(server) if server else 0, time.monotonic()
        time.sleep(6.0)
        wall = time.monotonic() - wall0
        r["cpu"] = (run_ns(melova.pid) - cpu0) / 1e9 / wall * 100
        r["server_cpu"] = (run_ns(server) - server0) / 1e9 / wall * 100 if server else None
        time.sleep(max(0.0, t_play + sum(LENGTHS.values()) / RATE + 0.8 - time.monotonic()))
        melova.click("Command6")
    c = frames.changes(rec.frames, PLAN)
    r["change"] = [None if x is None else x["silence"] + x["lost"] for x in c]
    melova.quit()
    return r


def wineserver_pid():
    """The Wine server of the run's prefix (the only one started with its environment)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if not os.path.basename(f.read().split(b"\0")[0]).startswith(b"wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if b"melova-wine-bench-" in f.read():
                    return int(pid)
        except OSError:
            continue
    return None


def wasapi_floor(prefix, pulse, build, program, repeats):
    """The least a WASAPI program takes here, for each press: bench/windows/wasapi_floor.cpp
    on an open stream (see there), under the same Wine and sound server."""
    exe = os.path.join(program, "windows_wasapi_floor.exe")
    shutil.copy(os.path.join(build, "windows_wasapi_floor.exe"), exe)
    proc = prefix.start(exe, pipes=True)
    out = {"start": [], "cut": [], "pause": [], "stop": [], "clock": []}
    try:
        if proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the WASAPI floor program opened no stream")

        def send(line):
            t = time.monotonic()
            proc.stdin.write(line + "\n")
            proc.stdin.flush()
            return t

        for _ in range(repeats):
            with Recorder(pulse) as rec:
                t_start = send("play 1")
                rec.wait_sound(t_start, 5)
                time.sleep(0.4)
                t_clock = send("clock")
                clock = int(proc.stdout.readline())
                time.sleep(0.4)
                t_cut = send("play 2")
                time.sleep(0.8)
                t_pause = send("pause")
                time.sleep(0.5)
                send("resume")
                time.sleep(0.5)
                t_stop = send("stop")
                time.sleep(0.8)
            out["start"].append(ms_after(t_start, rec.heard_since(t_start)))
            out["cut"].append(ms_after(t_cut, new_sound_after(rec, t_cut)))
            out["pause"].append((silence_after(rec, t_pause, 0.45) - t_pause) * 1000)
            out["stop"].append((silence_after(rec, t_stop) - t_stop) * 1000)
            # The stream's clock against the frame the sink played as it was read.
            kind, _, index = frames.decode(rec.frames[rec.frame_at(t_clock):][:1])
            out["clock"].append((clock - int(index[0])) * 1000 / RATE if len(kind) and kind[0] == 1 else None)
        send("quit")
        proc.wait(20)
    finally:
        if proc.poll() is None:
            proc.kill()
    return {k: median(v) for k, v in out.items()}


def sound_figures(runs, floor):
    """The WASAPI output's figures with their verdicts, each followed by the SDL output's from the
    same run (shown for comparison)."""
    figures = []

    def values(out, key, pick=lambda v: v):
        return [pick(r[key]) if r[key] is not None else None for r in runs[out]]

    def timed(fid, name, key, target, floor_key):
        ours, sdl = values("wasapi", key), values("sdl", key)
        wine = floor.get(floor_key)
        limit = max(target, wine + 5) if wine is not None else target
        note = f"Wine's floor {wine:.1f} ms" if wine is not None else "Wine's floor not measured"
        if limit > target:
            note += f": target floor + 5 = {limit:.1f}"
        figures.append(Figure(fid, f"WASAPI: {name}", "ms", f"<= {target}", ours,
                              None not in ours and median(ours) <= limit,
                              f"SDL {median(sdl):.1f} ms; {note}" if median(sdl) is not None else note))
        figures.append(Figure(fid + "s", f"SDL: {name}", "ms", "-", sdl, True, info=True))

    def exact(fid, name, key, pick=lambda v: v):
        ours, sdl = values("wasapi", key, pick), values("sdl", key, pick)
        figures.append(Figure(fid, f"WASAPI: {name}", "frames", "== 0", ours,
                              None not in ours and max(abs(v) for v in ours) == 0))
        figures.append(Figure(fid + "s", f"SDL: {name}", "frames", "-", sdl, True, info=True))

    timed("W2", "click Play -> first heard sample", "click", 40, "start")
    timed("W3a", "press pause -> silence", "pause", 15, "pause")
    timed("W3b", "press stop -> silence", "stop", 15, "stop")
    timed("W6a", "press next -> the new track heard", "next", 20, "cut")
    timed("W6b", "press previous -> the new track heard", "previous", 20, "cut")
    timed("W6c", "slider click -> the new place heard", "seek", 20, "cut")
    exact("W4", "a track's first frames not heard (Play, previous)", "head")
    exact("W5a", "silence + loss, 44.1 kHz stereo -> 48 kHz mono", "change", lambda c: c[0])
    exact("W5b", "silence + loss, 48 kHz mono -> 44.1 kHz stereo", "change", lambda c: c[1])
    exact("W7", "pause/resume: frames repeated or lost", "jump")
    ours, sdl = values("wasapi", "cpu"), values("sdl", "cpu")
    servers = {out: median(values(out, "server_cpu")) for out in OUTPUTS}
    server_note = "; the Wine server meanwhile: " + ", ".join(
        f"{out} {'-' if v is None else f'{v:.2f} %'}" for out, v in servers.items())
    figures.append(Figure("W8", "WASAPI: program CPU while playing (Wine)", "%", "<= SDL's", ours,
                          None not in ours and median(sdl) is not None and median(ours) <= median(sdl),
                          (f"SDL {median(sdl):.2f} %" if median(sdl) is not None else "") + server_note))
    figures.append(Figure("W8s", "SDL: program CPU while playing (Wine)", "%", "-", sdl, True, info=True))
    clock = floor.pop("clock", None)
    figures.append(Figure("W10", "Wine's WASAPI clock ahead of the sink (floor program)", "ms", "-",
                          [clock], True, "negative: behind", info=True))
    floor_row = [v for v in floor.values() if v is not None]
    figures.append(Figure("W9", "Wine's floor: a WASAPI program's own start/cut/pause/stop", "ms", "-",
                          floor_row, True, " / ".join(f"{k} {'-' if v is None else f'{v:.1f}'}"
                                                      for k, v in floor.items()), info=True))
    return figures


def main():
    zip_path, build, repeats = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    figures = []
    with WineSession(zip_path, build, "melova-wine-bench-") as session:
        screen, pulse, prefix, program = session.screen, session.pulse, session.prefix, session.program
        music = session.music("曲", {"t1.wav": (1, LENGTHS[1]), "t2.wav": (2, LENGTHS[2] * 48000 // RATE, 48000),
                                     "t3.wav": (3, LENGTHS[3])})

        # W1: start-up to the drawn window, against the minimal window.
        try:
            minimal = Minimal(prefix, screen, program, build)
            melova = WineMelova(prefix, screen, program)
            app = Started(melova, melova.wait_window)
            mrect, mimage = settled_image(screen, minimal)
            rect, image = settled_image(screen, app)
            ours, floor = [], []
            for _ in range(repeats):
                ours.append(timed(screen, app, rect, image))
                floor.append(timed(screen, minimal, mrect, mimage))
            ms, fm = [t * 1000 for t in ours if t], (median(floor) or 0) * 1000
            figures.append(Figure("W1", "start-up to drawn window (Wine)", "ms", "<= 2 x minimal window", ms,
                                  None not in ours and fm > 0 and median(ms) <= 2 * fm,
                                  f"minimal {fm:.0f} ms; ratio {median(ms) / fm:.2f}" if ms and fm else ""))
        except Exception as e:
            figures.append(failed("W1", "start-up to drawn window (Wine)", "ms", "<= 2 x minimal", f"not measured: {e}"))

        # W2-W8: the program on each output, one run per repeat and output, its sound recorded;
        # and the least a WASAPI program takes here (the floor under the figures).
        floor = wasapi_floor(prefix, pulse, build, program, repeats)
        runs = {out: [press_run(prefix, screen, pulse, program, out) for _ in range(repeats)]
                for out in OUTPUTS}
        figures += sound_figures(runs, floor)
        # mpv on the same sound server: from its load command to the first heard sample.
        try:
            ctx = Context(build, session.xserver, screen, pulse, session.work)
            mpv = Mpv(ctx, ipc=True)
            mpv_ms = []
            for _ in range(repeats):
                with Recorder(pulse) as rec:
                    sent = mpv.command("loadfile", os.path.join(music, "t1.wav"))
                    heard = rec.wait_sound(sent, 10)
                    mpv_ms.append(None if heard is None else (heard - sent) * 1000)
                    mpv.command("stop")
                    time.sleep(0.5)
            mpv.remove()
            figures.append(Figure("W2m", "mpv: load -> first heard sample (comparison)", "ms", "-", mpv_ms, True))
        except Exception as e:
            figures.append(failed("W2m", "mpv: load -> first heard sample", "ms", "-", f"not measured: {e}"))
    print(render(figures))
    print("Under Wine: the program's start-up includes Wine's own (loading its DLLs, the prefix's")
    print("services), as the minimal window's does. Both outputs' sound goes through Wine's WASAPI to")
    print("PulseAudio (SDL 2 plays through WASAPI on Windows too); W9 is what Wine's own path takes.")
    sys.exit(0 if all(f.passed for f in figures) else 1)


if __name__ == "__main__":
    main()
