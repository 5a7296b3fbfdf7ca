#!/usr/bin/env python3
"""The Windows program's figures under Wine, with what it is measured against in the same run.

    figures.py ZIP WINDOWS_BUILD_DIR REPEATS

One private X server, one private PulseAudio server with a null sink (its monitor recorded: what
is measured is what is heard) and one Wine prefix serve every program of the run: melova.exe
from the unpacked zip, the minimal Qt window built the same way (windows_minimal_window.exe) and
mpv (a Linux program, on the same sound server). Each figure is the median of REPEATS; its
verdict is printed, and the exit status is 1 when any figure misses or cannot be measured."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "windows"))

from winesession import WineMelova, WineSession  # noqa: E402

import frames  # noqa: E402
from fig_startup import Started, settled_image, timed  # noqa: E402
from programs import Context, Mpv  # noqa: E402
from sound import Recorder  # noqa: E402
from table import Figure, failed, median, render  # noqa: E402

RATE = 44100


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


def main():
    zip_path, build, repeats = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    figures = []
    with WineSession(zip_path, build, "melova-wine-bench-") as session:
        screen, pulse, prefix, program = session.screen, session.pulse, session.prefix, session.program
        lengths = {1: 3 * RATE, 2: 2 * RATE}
        music = session.music("曲", {"t1.wav": (1, lengths[1]), "t2.wav": (2, lengths[2])})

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

        # W2-W5: one run of the program per repeat, its sound recorded.
        click, pause, stop, head, change = [], [], [], [], []
        plan = [("indexed", 1, lengths[1]), ("indexed", 2, lengths[2])]
        for _ in range(repeats):
            melova = WineMelova(prefix, screen, program).start()
            time.sleep(0.5)
            melova.mark_first_row()
            with Recorder(pulse) as rec:
                t = melova.click("Command3")
                heard = rec.wait_sound(t, 20)
                click.append(None if heard is None else (heard - t) * 1000)
                time.sleep(max(0.0, (heard or t) + lengths[1] / RATE + 1.0 - time.monotonic()))
                t_pause = melova.click("Command7")
                time.sleep(0.7)
                t_resume = melova.click("Command3")
                rec.wait_sound(t_resume, 5)
                time.sleep(0.3)
                t_stop = melova.click("Command6")
                time.sleep(1.2)
            pause.append((silence_after(rec, t_pause, t_resume - t_pause - 0.05) - t_pause) * 1000)
            stop.append((silence_after(rec, t_stop) - t_stop) * 1000)
            kind, track, index = frames.decode(rec.frames[: rec.frame_at(t_pause)])
            first = index[(kind == 1) & (track == 1)]
            head.append(int(first.min()) if len(first) else None)
            c = frames.changes(rec.frames[: rec.frame_at(t_pause)], plan)[0]
            change.append(None if c is None else c["silence"] + c["lost"])
            melova.quit()
        figures.append(Figure("W2", "click Play -> first heard sample", "ms", "<= 50", click,
                              None not in click and median(click) <= 50))
        figures.append(Figure("W3a", "press pause -> silence", "ms", "<= 50", pause, median(pause) <= 50))
        figures.append(Figure("W3b", "press stop -> silence", "ms", "<= 50", stop, median(stop) <= 50))
        figures.append(Figure("W4", "first track: frames missing at its start", "frames", "== 0", head,
                              None not in head and max(head) == 0))
        figures.append(Figure("W5", "silence + loss between tracks", "frames", "== 0", change,
                              None not in change and max(change) == 0))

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
    print("services), as the minimal window's does; the sound goes through Wine's WASAPI to PulseAudio.")
    sys.exit(0 if all(f.passed for f in figures) else 1)


if __name__ == "__main__":
    main()
