"""3.2 click to first heard sample, 3.3 track changes heard, 3.4 the window against the sound.

Heard means captured from the sink's monitor; the click is the moment its release reached the
X server; the window's change is the moment the file-name label's pixels changed on screen."""

import os
import sys
import time

import frames
from programs import Melova, Mpv
from sound import RATE, recorder
from table import Figure, failed, median

NAME_SWITCH_MS = 5               # the file name switches this close to the track's first heard sample
SECONDS = 1.2                    # length of each track of the change fixture

# The change fixture: same-format changes and changes of rate and channels both ways.
PLAN = [("indexed", 1), ("indexed", 2), ("indexed", 3), ("level", 4), ("indexed", 5), ("level", 6), ("indexed", 7)]
# Tracks shorter than the player's buffer, one after another (44.1 kHz stereo, frame-indexed).
SHORT_SECONDS = [0.1, 0.2, 0.3] * 8


def make_fixtures(root):
    one = os.path.join(root, "one")
    os.makedirs(one)
    frames.indexed_track(os.path.join(one, "a.wav"), 1, 3 * 44100)
    changes = os.path.join(root, "changes")
    os.makedirs(changes)
    plan = []
    for kind, number in PLAN:
        path = os.path.join(changes, f"t{number:02d}.wav")
        if kind == "indexed":
            frames.indexed_track(path, number, int(SECONDS * 44100))
            plan.append((kind, number, int(SECONDS * 44100)))
        else:
            frames.level_track(path, number, int(SECONDS * 48000))
            plan.append((kind, number, int(SECONDS * 48000) * RATE / 48000))
    short = _short_folder(changes)
    os.makedirs(short)
    for number, seconds in enumerate(SHORT_SECONDS, start=1):
        frames.indexed_track(os.path.join(short, f"s{number:02d}.wav"), number, int(seconds * 44100))
    return one, changes, plan


def _short_folder(changes):
    return os.path.join(os.path.dirname(changes), "short-run")


def _short_plan():
    return [("indexed", number, int(seconds * 44100)) for number, seconds in enumerate(SHORT_SECONDS, start=1)]


def _latency(rec, t):
    """Click (or command) at t to the first heard sample after it; None when the sound of an
    earlier play was still going at t (the figure would flatter)."""
    before = rec.frame_at(t)
    if before < 0 or (abs(rec.frames[max(0, before - int(0.2 * RATE)) : before]) >= frames.SILENCE).any():
        return None
    k = rec.first_sound(after_time=t)
    return None if k is None else (rec.time_of(k) - t) * 1000


def _starts(ctx, start, stop):
    """Three starts, each stopped after a while: (latency of the first, [of the later ones])."""
    with recorder(ctx) as rec:
        moments = []
        for _ in range(3):
            moments.append(start())
            time.sleep(1.2)
            stop()
            time.sleep(0.6)
    return _latency(rec, moments[0]), [_latency(rec, t) for t in moments[1:]]


def click_to_sound(ctx, one, repeats):
    ours_first, ours_later, mpv_first, mpv_later = [], [], [], []
    path = os.path.join(one, "a.wav")
    for _ in range(repeats):
        m = Melova(ctx, [one]).start()
        try:
            m.mark_first_row()
            first, later = _starts(ctx, lambda: m.click("Command3"), lambda: m.click("Command6"))
            ours_first.append(first)
            ours_later += later
        finally:
            m.remove()
        mpv = Mpv(ctx, ipc=True)
        try:
            first, later = _starts(ctx, lambda: mpv.command("loadfile", path), lambda: mpv.command("stop"))
            mpv_first.append(first)
            mpv_later += later
        finally:
            mpv.remove()
    out = []
    for label, ours, theirs in (("first Play of a session", ours_first, mpv_first),
                                ("later Play", ours_later, mpv_later)):
        name = f"click -> first heard sample, {label}"
        if None in ours or None in theirs or not theirs:
            out.append(failed("3.2", name, "ms", "<= mpv loadfile", "no sound heard, or sound still going at the click"))
            continue
        out.append(Figure("3.2", name, "ms", "<= mpv loadfile (IPC)", ours, median(ours) <= median(theirs),
                          f"mpv {median(theirs):.1f} ms ({min(theirs):.1f}-{max(theirs):.1f})"))
    return out


def _play_changes_melova(ctx, changes):
    m = Melova(ctx, [changes]).start()
    try:
        m.mark_first_row()
        with recorder(ctx) as rec:
            base = m.label()
            seen = []
            t = m.click("Command3")
            end = t + SECONDS * len(PLAN) + 2.0
            while time.monotonic() < end:
                now_image = m.label()
                if now_image != base:
                    seen.append(time.monotonic())
                    base = now_image
                    if len(seen) == 3 and ctx.keep:
                        ctx.screen.screenshot(os.path.join(ctx.keep, "playing.png"))
        if ctx.keep:  # what was heard, to look at and listen to
            with open(os.path.join(ctx.keep, "track-changes.wav"), "wb") as f:
                f.write(frames.wav_bytes(RATE, 2, rec.frames))
        return rec, seen
    finally:
        m.remove()


def _play_changes_mpv(ctx, changes):
    files = sorted(os.path.join(changes, f) for f in os.listdir(changes))
    with recorder(ctx) as rec:
        mpv = Mpv(ctx, files, ao="pipewire" if ctx.output == "pipewire" else "pulse")
        mpv.wait(SECONDS * len(PLAN) + 30)
        mpv.remove()
        time.sleep(0.3)
    return rec


def _split(result, plan):
    same, other = [], []
    for k, change in enumerate(result):
        (same if plan[k][0] == plan[k + 1][0] == "indexed" else other).append(change)
    return same, other


def _tally(rec, plan, into, drops):
    """Adds the changes heard in `rec` to into["same"] and into["other"]; None if a track was
    not heard at all."""
    result = frames.changes(rec.frames, plan)
    if None in result:
        return None
    same, other = _split(result, plan)
    into["same"] += same
    into["other"] += other
    drops.append(sum(frames.dropouts(rec.frames, plan)))
    return result


def track_changes(ctx, changes, plan, repeats):
    ours = {"same": [], "other": []}
    theirs = {"same": [], "other": []}
    ours_drop, theirs_drop, window = [], [], []
    missing = []
    for _ in range(repeats):
        rec, seen = _play_changes_melova(ctx, changes)
        result = _tally(rec, plan, ours, ours_drop)
        if result is None:
            missing.append("Melova")
        elif len(seen) >= len(plan):
            # The label's k-th change shows track k+1; it should change when that track is heard.
            for k, change in enumerate(result):
                window.append((seen[k + 1] - rec.time_of(change["first"])) * 1000)
            if os.environ.get("BENCH_DIAG"):  # each change of this repeat, in order
                print("[diag] 3.4 window - heard (ms):", " ".join(f"{w:+.1f}" for w in window[-len(result):]),
                      file=sys.stderr)
        else:
            window.append(None)
        if _tally(_play_changes_mpv(ctx, changes), plan, theirs, theirs_drop) is None:
            missing.append("mpv")
    out = []
    reason = f"a track was not heard ({', '.join(sorted(set(missing)))})" if missing else ""
    for key, label in (("same", "44.1 kHz stereo -> 44.1 kHz stereo"), ("other", "44.1 kHz stereo <-> 48 kHz mono")):
        for what in ("silence", "lost"):
            name = f"track change {label}: frames {what}"
            values = [c[what] for c in ours[key]]
            mine = [c[what] for c in theirs[key]]
            if reason or not values:
                out.append(failed("3.3", name, "frames", "0 (every change)", reason or "no change heard"))
                continue
            out.append(Figure("3.3", name, "frames", "0 (every change)", values, max(values) == 0,
                              f"mpv max {max(mine) if mine else 'n/a'}"))
    name = "dropouts inside tracks (silence + lost)"
    if reason:
        out.append(failed("3.3", name, "frames", "0 (every run)", reason))
    else:
        out.append(Figure("3.3", name, "frames", "0 (every run)", ours_drop, max(ours_drop) == 0,
                          f"mpv max {max(theirs_drop) if theirs_drop else 'n/a'}"))
    out += short_tracks(ctx, _short_folder(changes), repeats)
    name = "file name switches vs track heard (+ late, - early)"
    target = f"within +-{NAME_SWITCH_MS} ms"
    if reason or not window or None in window:
        out.append(failed("3.4", name, "ms", target, reason or "the file name did not change at every track"))
    else:
        worst = max(window, key=abs)
        out.append(Figure("3.4", name, "ms", target, window, abs(worst) <= NAME_SWITCH_MS, f"worst {worst:+.1f} ms"))
    return out


def short_tracks(ctx, short, repeats):
    """A run of tracks of 0.1, 0.2 and 0.3 s, each shorter than the player's buffer, played
    through the window from a Play click: the frames of silence and lost at each change."""
    plan = _short_plan()
    total = sum(p[2] for p in plan) / RATE
    ours, theirs, missing = [], [], []
    for _ in range(repeats):
        m = Melova(ctx, [short]).start()
        try:
            m.mark_first_row()
            with recorder(ctx) as rec:
                m.click("Command3")
                time.sleep(total + 2.0)
        finally:
            m.remove()
        result = frames.changes(rec.frames, plan)
        if None in result:
            missing.append("Melova")
        else:
            ours += result
        files = sorted(os.path.join(short, f) for f in os.listdir(short))
        with recorder(ctx) as rec:
            mpv = Mpv(ctx, files, ao="pipewire" if ctx.output == "pipewire" else "pulse")
            mpv.wait(total + 30)
            mpv.remove()
            time.sleep(0.3)
        result = frames.changes(rec.frames, plan)
        if None in result:
            missing.append("mpv")
        else:
            theirs += result
    out = []
    reason = f"a track was not heard ({', '.join(sorted(set(missing)))})" if missing else ""
    for what in ("silence", "lost"):
        name = f"track change between short tracks (0.1-0.3 s, 44.1 kHz stereo): frames {what}"
        values = [c[what] for c in ours]
        mine = [c[what] for c in theirs]
        if reason or not values:
            out.append(failed("3.3", name, "frames", "0 (every change)", reason or "no change heard"))
            continue
        out.append(Figure("3.3", name, "frames", "0 (every change)", values, max(values) == 0,
                          f"mpv max {max(mine) if mine else 'n/a'}"))
    return out
