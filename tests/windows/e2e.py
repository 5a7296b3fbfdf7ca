#!/usr/bin/env python3
"""End to end: the zip's program under Wine, as a Windows user meets it.

    e2e.py ZIP WINDOWS_BUILD_DIR [KEEP_DIR]

Unpacks the zip into a temporary folder, starts melova.exe on a private X server with a private
PulseAudio server (null sink, its monitor recorded) in a Wine prefix of its own, marks the folder
registered in its data.mdb, presses Play and checks what was heard: played through WASAPI (as the
program says on its terminal), both tracks in path order from their first sample with no silence
or loss between them, pause and stop silence it, Play resumes, and the file name in the window
follows the track. Then the same program from a folder
it cannot write (made immutable): it must make and use %APPDATA%\\Melova\\data.mdb.

The folder is registered in the zip's data.mdb by the Windows build's library tool
(windows_library_tool.exe, under Wine). Exit status 77 (skipped) with a message where Wine,
Xvfb, PulseAudio or the Windows build cannot be had."""

import os
import shutil
import signal
import subprocess
import sys
import time

from winesession import WineMelova, WineSession, have_wine

import frames
from sound import Recorder

SKIP = 77
RATE = 44100


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(SKIP)


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.items.append(what)
        return ok


def wait_until(cond, limit, step=0.02):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(step)
    return cond()


def silent_after(rec, t, settle=0.3, span=0.5):
    """The sink plays nothing in the span that begins `settle` s after t."""
    time.sleep(settle + span + 0.1)
    heard = rec.heard_since(t + settle)
    return heard is None or heard > t + settle + span


def heard_at(rec, t):
    """(track, index) of the frame the sink played at t, from the last indexed frame recorded
    before it and the recording's clock (the frames last played may not reach the recording
    when the server dies), or None."""
    kind, track, index = frames.decode(rec.frames[: rec.frame_at(t)])
    where = (kind == 1).nonzero()[0]
    if len(where) == 0:
        return None
    return int(track[where[-1]]), int(index[where[-1]]) + rec.frame_at(t) - int(where[-1])


def server_returns(session, melova, f):
    """The sound server under Wine's driver goes away while a track plays and comes back: the
    endpoint the program played on is gone, and it goes on, on the new one, from where it was
    heard (the sink records what the old server played up to its end)."""
    from sound import PulseServer

    with Recorder(session.pulse) as rec:
        melova.click("Command3")
        time.sleep(1.5)
        gone = time.monotonic()
        session.pulse.proc.send_signal(signal.SIGKILL)  # the sink stops there and then
        session.pulse.proc.wait(10)
    before = heard_at(rec, gone)
    time.sleep(1.0)
    session.pulse = PulseServer(os.path.join(session.work, "pulse"))
    with Recorder(session.pulse) as rec:
        back = rec.wait_sound(time.monotonic(), 10)
        time.sleep(0.5)
    kind, track, index = frames.decode(rec.frames)
    heard = (kind == 1).nonzero()[0]
    after = (int(track[heard[0]]), int(index[heard[0]])) if len(heard) else None
    if not f.check(before is not None and back is not None and after is not None,
                   "the sound server goes away and returns: the track is heard again"):
        return
    jump = after[1] - before[1] - 1
    # Wine's clock of a live stream is good to its period (10 ms). A dead server is told to the
    # program 40-50 ms after the sink stopped, Wine's clock running on meanwhile: up to 100 ms
    # may be skipped here (twice that, for a busy machine), where a real endpoint's clock stops
    # with it.
    f.check(after[0] == before[0] and -RATE // 50 <= jump <= RATE // 10,
            f"...from where it was heard (track {before[0]} frame {before[1]} -> track {after[0]} frame "
            f"{after[1]}: {jump:+d} frames)")
    melova.click("Command6")
    time.sleep(0.3)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    zip_path, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    keep = sys.argv[3] if len(sys.argv) > 3 else None
    if not os.path.isfile(zip_path):
        skip(f"no zip at {zip_path} (scripts/windows/build makes it)")
    if not have_wine():
        skip("Wine is not installed (scripts/windows/install-toolchain installs it)")
    for tool in ("Xvfb", "pulseaudio", "parec", "pactl"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    library_tool = os.path.join(build, "windows_library_tool.exe")
    if not os.path.isfile(library_tool):
        skip(f"no {library_tool} (scripts/windows/build makes it)")

    f = Failures()
    with WineSession(zip_path, build, "melova-wine-e2e-") as session:
        screen, pulse, prefix, program = session.screen, session.pulse, session.prefix, session.program
        # Two tracks in the sink's own format, every frame carrying its track and index; the
        # file names sort the other way round from the order they were written in.
        lengths = {1: 3 * RATE, 2: 8 * RATE}
        session.music("音楽", {"b2.wav": (2, lengths[2]), "a1.wav": (1, lengths[1])})
        said = os.path.join(session.work, "melova-stderr.txt")

        melova = WineMelova(prefix, screen, program, log=said)
        started = time.monotonic()
        melova.start()
        f.check(True, f"the window is up and answers ({time.monotonic() - started:.1f} s after the start, "
                      "the Wine prefix made before)")
        time.sleep(0.5)
        empty_label = melova.label()
        melova.mark_first_row()
        with Recorder(pulse) as rec:
            clicked = melova.click("Command3")
            first = rec.wait_sound(clicked, 20)
            if not f.check(first is not None, "Play: the first track is heard"):
                if keep:
                    os.makedirs(keep, exist_ok=True)
                    screen.screenshot(os.path.join(keep, "wine-nothing-heard.png"))
                    shutil.copy(os.path.join(program, "data.mdb"), keep)
                raise SystemExit(1)
            wait_until(lambda: melova.label() != empty_label, 5)
            label_first = melova.label()
            f.check(label_first != empty_label, "the window shows the first file's name")
            # Into the second track: its name replaces the first's.
            time.sleep(max(0.0, first + lengths[1] / RATE + 1.0 - time.monotonic()))
            label_second = melova.label()
            f.check(label_second not in (empty_label, label_first), "the window's file name follows the track")
            time.sleep(0.5)
            paused = melova.click("Command7")
            f.check(silent_after(rec, paused), "pause silences it")
            resumed = melova.click("Command3")
            f.check(rec.wait_sound(resumed, 5) is not None, "Play resumes it")
            time.sleep(0.5)
            stopped = melova.click("Command6")
            f.check(silent_after(rec, stopped), "stop silences it")
        if keep:
            os.makedirs(keep, exist_ok=True)
            screen.screenshot(os.path.join(keep, "wine-window.png"))
        capture = rec.frames
        plan = [("indexed", 1, lengths[1]), ("indexed", 2, lengths[2])]
        kind, track, index = frames.decode(capture)
        heard1 = index[(kind == 1) & (track == 1)]
        f.check(len(heard1) > 0 and int(heard1.min()) == 0,
                "the first track is heard from its first sample"
                + (f" (it starts at frame {int(heard1.min())})" if len(heard1) else ""))
        change = frames.changes(capture, plan)[0]
        f.check(change is not None and change["silence"] == 0 and change["lost"] == 0,
                "both tracks in path order with no silence or loss between them"
                + (f" (silence {change['silence']}, lost {change['lost']} frames)" if change else " (not heard)"))
        # Up to the pause, less 50 ms: the recording's clock is fitted through its arrivals, and
        # the press's moment may fall a few milliseconds after the sound it silenced.
        silence, lost = frames.dropouts(capture[: max(0, rec.frame_at(paused) - RATE // 20)], plan)
        # The program tells on its terminal of any gap it caused itself (its decoding late for
        # the device). What Wine's sound path adds after the device is heard in the recording
        # only: Wine's PulseAudio driver keeps three of its 10-ms periods on the server and tops
        # them up from a thread of ordinary priority, so a machine busy beyond its processors
        # can leave it dry for a moment, with any program. Such silence, with every frame handed
        # in time and none lost, is reported, not failed.
        server_returns(session, melova, f)
        melova.quit()
        told = open(said, encoding="utf-8", errors="replace").read() if os.path.exists(said) else ""
        gaps = [line for line in told.splitlines() if "再生が間に合わず" in line]
        f.check("音声出力: WASAPI" in told, "it plays through WASAPI, Windows' own audio path"
                + ("" if "音声出力" in told else " (its messages were not seen)"))
        f.check(not gaps, "the program handed every frame to the device in time"
                + (f" ({'; '.join(gaps)})" if gaps else "" if "音声出力" in told else " (its messages were not seen)"))
        f.check(lost == 0, f"no frame lost inside the tracks ({lost} lost)")
        if silence:
            print(f"note {silence} frames ({silence * 1000 // RATE} ms) of silence heard inside the tracks, "
                  "after the program (Wine's sound path on a busy machine)")
        else:
            print("ok   no silence heard inside the tracks")
        f.check(not melova.alive(), "the close box ends the program")

        # A program folder the user cannot write: the list is the user's own, made from the
        # file beside the program, which is left as it was.
        locked = os.path.join(session.work, "locked")
        shutil.copytree(program, locked)
        beside = open(os.path.join(locked, "data.mdb"), "rb").read()
        if subprocess.run(["chattr", "+i", locked], stderr=subprocess.DEVNULL).returncode != 0:
            print("skip the unwritable program folder: chattr +i is not allowed here")
        else:
            try:
                user_file = os.path.join(prefix.appdata(), "Melova", "data.mdb")
                melova = WineMelova(prefix, screen, locked).start()
                f.check(os.path.isfile(user_file), "an unwritable program folder: %APPDATA%\\Melova\\data.mdb is made")
                melova.quit()
                f.check(open(os.path.join(locked, "data.mdb"), "rb").read() == beside,
                        "...and the file beside the program is left as it was")
            finally:
                subprocess.run(["chattr", "-i", locked])
    if f.items:
        print(f"{len(f.items)} check(s) failed")
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
