"""3.7 seen from outside: the longest the window thread is away while 100 track changes alternate
44.1 kHz stereo and 48 kHz mono. Pings go to the window one after another; a ping's round trip
is how long the window thread took to come back to its events. A minimal Qt window open beside
it is pinged at the same moments, the two in turns first: what the machine, the X server and Qt
add is common to both, and the figure is the longest excess of the program's round trip over the
minimal window's."""

import os
import time

import frames
from programs import Melova, MinimalWindow
from table import Figure, failed

CHANGES = 100
TRACK_SECONDS = 0.25
LIMIT_MS = 1.0


def make_fixtures(root):
    folder = os.path.join(root, "alternating")
    os.makedirs(folder)
    for k in range(CHANGES + 1):
        path = os.path.join(folder, f"t{k:03d}.wav")
        if k % 2 == 0:
            frames.indexed_track(path, 1 + k % 200, int(TRACK_SECONDS * 44100))
        else:
            frames.level_track(path, 1, int(TRACK_SECONDS * 48000))
    return folder


def measure(ctx, folder):
    name = f"longest window-thread stall, {CHANGES} changes 44.1 stereo <-> 48 mono (pings, from outside)"
    target = f"<= {LIMIT_MS:g} ms over the minimal window"
    minimal = MinimalWindow(ctx).start()
    m = Melova(ctx, [folder])
    try:
        beside = ctx.screen.wait_window(minimal.pid)
        m.start()
        m.mark_first_row()
        m.click("Command3")
        end = time.monotonic() + (CHANGES + 1) * TRACK_SECONDS + 1
        pings = ctx.screen.ping_loop(m.window, lambda: time.monotonic() < end, 30, beside)
    finally:
        m.remove()
        minimal.quit()
        minimal.remove()
    if not pings or None in pings[-1]:
        return [failed("3.7", name, "ms", target, "a ping was not answered within 30 s")]
    excess = [(ours - sent) - (floor - sent_beside) for sent, ours, sent_beside, floor in pings]
    worst = max(excess) * 1000
    floor = max(f - s for _, _, s, f in pings) * 1000
    return [Figure("3.7", name, "ms", target, [worst], worst <= LIMIT_MS,
                   f"{len(pings)} pings; minimal window's longest {floor:.2f} ms")]
