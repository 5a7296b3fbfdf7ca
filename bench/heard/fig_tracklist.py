"""3.8 Track-list builds as the user meets them: folder marked by a click, Play clicked, then
the time until the window answers again (a _NET_WM_PING sent right after the click is answered
only once the window thread is free) and until the first sample is heard. The same folders are
listed by `find DIR -maxdepth 1 -name '*.wav' | LC_ALL=C sort` in the same run."""

import os
import subprocess
import sys
import time

import frames
import procstat
from programs import Melova
from sound import Recorder
from table import Figure, failed, median

SIZES = (10_000, 100_000, 1_000_000)
RESPONSIVE_MS = 100   # the window answers again within this: it stays alive during a build
STALL_MS = 30         # a ping unanswered this long means the window thread was held
MEMORY_MB = 50        # resident memory after the 1M build, above what it was before Play
LINKS_PER_FILE = 50_000  # below every file system's limit of links to one file


def make_fixtures(root):
    """Folders of n names, hard links to a few short tracks. Returns {n: folder}."""
    sources = os.path.join(root, "sources")
    os.makedirs(sources)
    folders = {}
    for n in SIZES:
        folder = os.path.join(root, f"names{n}")
        os.makedirs(folder)
        for i in range(n):
            if i % LINKS_PER_FILE == 0:
                src = os.path.join(sources, f"{n}-{i}.wav")
                frames.indexed_track(src, 1, 44100)
            os.link(src, os.path.join(folder, f"t{i:07d}.wav"))
        folders[n] = folder
    return folders


def make_slow_fixture(root):
    """The slow share's folder: one .wav among 9,999 other names."""
    slow_src = os.path.join(root, "share")
    os.makedirs(slow_src)
    frames.indexed_track(os.path.join(slow_src, "song.wav"), 1, 44100)
    for i in range(9_999):
        open(os.path.join(slow_src, f"picture{i:04d}.jpg"), "wb").close()
    return slow_src


class SlowShare:
    def __init__(self, source, mountpoint, log=None):
        os.makedirs(mountpoint, exist_ok=True)
        self.mountpoint = mountpoint
        self.log = log
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen([sys.executable, os.path.join(here, "slowfs.py"), source, mountpoint, "1"]
                                     + ([log] if log else []),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t = time.monotonic()
        while not os.path.ismount(mountpoint):
            if time.monotonic() - t > 20 or self.proc.poll() is not None:
                raise RuntimeError("the FUSE share did not mount")
            time.sleep(0.05)

    def calls(self, start, end):
        """The calls the share answered from start to end (monotonic seconds): [(call, path, ms
        after start)]."""
        out = []
        with open(self.log) as f:
            for line in f:
                t, op, *path = line.rstrip("\n").split(" ", 2)
                if start <= float(t) <= end:
                    out.append((op, path[0] if path else "", (float(t) - start) * 1000))
        return out

    def stop(self):
        subprocess.run(["umount", self.mountpoint], stderr=subprocess.DEVNULL)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            subprocess.run(["umount", "-l", self.mountpoint], stderr=subprocess.DEVNULL)


CALL_OFF_MS = 1000        # close box or stop during a build: the program ends, the window is idle
CALL_OFF_NAMES = 20_000  # .wav names on the slow share, each looked up (the listing gives no types)
CALL_OFF_AFTER_S = 1.5   # how long the build has run when it is called off


def make_call_off_fixture(root):
    """A share of many .wav names (empty files: the build only lists them), whose build takes
    tens of seconds through the slow file system."""
    folder = os.path.join(root, "call-off-share")
    os.makedirs(folder)
    for i in range(CALL_OFF_NAMES):
        os.close(os.open(os.path.join(folder, f"t{i:05d}.wav"), os.O_CREAT | os.O_WRONLY, 0o644))
    return folder


def _building(ctx, m):
    """Play clicked on the marked share; returns the label's blank pixels, once the count shows
    in it (the build runs and is long), else raises."""
    blank = m.label()
    m.click("Command3")
    t = time.monotonic()
    while m.label() == blank:
        if time.monotonic() - t > 10:
            raise RuntimeError("the build showed no count")
        time.sleep(0.02)
    time.sleep(max(0.0, CALL_OFF_AFTER_S - (time.monotonic() - t)))
    if m.label() == blank or not m.alive():
        raise RuntimeError("the build was over before it was called off")
    return blank


def call_off(ctx, source, repeats):
    """The close box, and stop, pressed 1.5 s into a build on the slow share: the time until the
    program has ended, and until the window is idle again (the count gone from the label, the
    window answering)."""
    label = f"slow share (1 ms a call), {CALL_OFF_NAMES:,} .wav names"
    share = None
    whole_s = 0.0
    closed, stopped = [], []
    try:
        share = SlowShare(source, os.path.join(ctx.work, "call-off-mount"))
        # What a build that is not called off waits for: every name looked up through the share.
        t = time.monotonic()
        subprocess.run(["sh", "-c", 'find "$1" -maxdepth 1 -name "*.wav" -type f > /dev/null', "sh",
                        share.mountpoint], check=True)
        whole_s = time.monotonic() - t
        for _ in range(repeats):
            m = Melova(ctx, [share.mountpoint]).start()
            try:
                m.mark_first_row()
                _building(ctx, m)
                t = time.monotonic()
                ctx.screen.close(m.window)
                m.proc.wait(120)
                closed.append((time.monotonic() - t) * 1000)
            finally:
                m.remove()
            m = Melova(ctx, [share.mountpoint]).start()
            try:
                m.mark_first_row()
                blank = _building(ctx, m)
                t = m.click("Command6")
                while m.label() != blank and time.monotonic() - t < 120:
                    time.sleep(0.005)
                if m.label() == blank and m.responsive(120):
                    stopped.append((time.monotonic() - t) * 1000)
            finally:
                m.remove()
    except Exception as e:
        return [failed("3.8", f"{label}: call-off", "ms", f"<= {CALL_OFF_MS} ms", f"not measured: {e}")]
    finally:
        if share:
            share.stop()
    detail = f"pressed {CALL_OFF_AFTER_S:g} s into the build; find -type f on the share {whole_s:.1f} s"
    return [Figure("3.8", f"{label}: close box during the build -> program ended", "ms", f"<= {CALL_OFF_MS} ms",
                   closed, len(closed) == repeats and median(closed) <= CALL_OFF_MS, detail),
            Figure("3.8", f"{label}: stop during the build -> window idle", "ms", f"<= {CALL_OFF_MS} ms",
                   stopped, len(stopped) == repeats and median(stopped) <= CALL_OFF_MS, detail)]


def find_sort(folder, repeats):
    times = []
    for _ in range(repeats):
        t = time.monotonic()
        subprocess.run(["sh", "-c", 'find "$1" -maxdepth 1 -name "*.wav" | LC_ALL=C sort > /dev/null', "sh", folder],
                       check=True)
        times.append((time.monotonic() - t) * 1000)
    return times


def one_build(ctx, folder, limit=300, times=None):
    """(ms until the window answers again, ms to the first heard sample, longest unanswered ms,
    resident MB before Play, after the first sound). times, when given, gets the click's and
    the first sound's monotonic seconds."""
    m = Melova(ctx, [folder]).start()
    try:
        m.mark_first_row()
        before = procstat.memory_kb(m.pid, "VmRSS") / 1024
        with Recorder(ctx.pulse) as rec:
            t = m.click("Command3")
            end = [t + limit]

            def keep_going():  # until 0.3 s after the first sound
                now = time.monotonic()
                if end[0] == t + limit and rec.heard_since(t) is not None:
                    end[0] = now + 0.3
                return now < end[0]

            pings = ctx.screen.ping_loop(m.window, keep_going, limit)
        k = rec.first_sound(after_time=t)
        time.sleep(0.5)
        after = procstat.memory_kb(m.pid, "VmRSS") / 1024
        if not pings or pings[-1][1] is None:
            return None, None, None, before, after
        # Qt may answer a ping as it reads it, before the click queued ahead of it is handled; a
        # window busy with the click shows in the pings after. It answers again when the last
        # ping held up before the first sound is answered.
        heard = rec.time_of(k) if k is not None else end[0]
        if times is not None:
            times[:] = [t, heard]
        held = [b for a, b in pings if b - a > STALL_MS / 1000 and a < heard]
        responsive = ((held[-1] if held else pings[0][1]) - t) * 1000
        longest = max(b - a for a, b in pings) * 1000
        sound = None if k is None else (heard - t) * 1000
        return responsive, sound, longest, before, after
    finally:
        m.remove()


def _figures(label, runs, find_ms, sound_target, sound_limit):
    out = []
    resp = [r[0] for r in runs]
    sound = [r[1] for r in runs]
    name = f"{label}: click -> window answers again"
    if None in resp:
        out.append(failed("3.8", name, "ms", f"<= {RESPONSIVE_MS} ms", "the window did not answer"))
    else:
        longest = max(r[2] for r in runs)
        out.append(Figure("3.8", name, "ms", f"<= {RESPONSIVE_MS} ms", resp, median(resp) <= RESPONSIVE_MS,
                          f"longest unanswered {longest:.1f} ms"))
    name = f"{label}: click -> first heard sample"
    if None in sound:
        out.append(failed("3.8", name, "ms", sound_target, "no sound heard"))
    else:
        out.append(Figure("3.8", name, "ms", sound_target, sound, median(sound) <= sound_limit,
                          f"find|sort {median(find_ms):.1f} ms ({min(find_ms):.1f}-{max(find_ms):.1f}); "
                          f"limit {sound_limit:.1f} ms"))
    return out


def measure(ctx, folders, repeats, play_latency_ms):
    """play_latency_ms: this run's click -> first sound of a one-track list (3.2, first Play)."""
    out = []
    for n in SIZES:
        label = f"{n:,} names"
        try:
            find_ms = find_sort(folders[n], repeats)
            runs = [one_build(ctx, folders[n]) for _ in range(repeats)]
        except Exception as e:
            out.append(failed("3.8", label, "ms", "", f"not measured: {e}"))
            continue
        if n >= 100_000:
            target, limit = "<= 1.5 x find|sort", 1.5 * median(find_ms)
        elif play_latency_ms is None:
            out.append(failed("3.8", f"{label}: click -> first heard sample", "ms", "", "3.2 not measured"))
            out += _figures(label, runs, find_ms, "", float("inf"))[:1]
            continue
        else:
            target = "<= 1.5 x find|sort + 3.2 first"
            limit = 1.5 * median(find_ms) + play_latency_ms
        out += _figures(label, runs, find_ms, target, limit)
        if n == SIZES[-1]:
            grew = [r[4] - r[3] for r in runs]
            out.append(Figure("3.8", f"{label}: resident memory after the build, above before Play", "MB",
                              f"<= {MEMORY_MB} MB", grew, median(grew) <= MEMORY_MB,
                              f"after {median([r[4] for r in runs]):.1f} MB"))
    return out


SLOW_RATIO = 1.6  # first sound on the slow share, against listing its names alone


def slow_share(ctx, slow_src, repeats, play_latency_ms):
    """One .wav among 10,000 names on a share that answers each call 1 ms late: click -> first
    sound against the names alone (os.listdir), with the calls the share answered meanwhile."""
    label = "slow share (1 ms a call), 1 .wav in 10,000 names"
    out = []
    share = None
    try:
        share = SlowShare(slow_src, os.path.join(ctx.work, "share-mount"), os.path.join(ctx.work, "share-calls.log"))
        find_ms = find_sort(share.mountpoint, min(repeats, 3))  # each takes seconds
        names_ms = []
        for _ in range(repeats):
            t = time.monotonic()
            os.listdir(share.mountpoint)
            names_ms.append((time.monotonic() - t) * 1000)
        print(f"[bench] slow share: names alone {median(names_ms):.1f} ms, find|sort {median(find_ms):.1f} ms",
              file=sys.stderr, flush=True)
        runs, calls = [], []
        for _ in range(repeats):
            times = []
            runs.append(one_build(ctx, share.mountpoint, times=times))
            calls.append(share.calls(*times) if times else None)
            if times:
                print("[bench] slow share: calls from the click: "
                      + ", ".join(f"{op} {path} {ms:.1f}" for op, path, ms in calls[-1])
                      + f"; heard {(times[1] - times[0]) * 1000:.1f}", file=sys.stderr, flush=True)
        names = median(names_ms)
        ratios = [None if r[1] is None else r[1] / names for r in runs]
        sound = median([r[1] for r in runs])
        out.append(Figure("3.8", f"{label}: click -> first heard sample, against the names alone", "x",
                          f"<= {SLOW_RATIO:g} x names-only", ratios,
                          None not in ratios and median(ratios) <= SLOW_RATIO,
                          f"names-only listing {names:.1f} ms; first sound "
                          + ("-" if sound is None else f"{sound:.1f} ms")))
        counted = [c for c in calls if c is not None]
        if counted:
            kinds = {}
            for op, path, _ in counted[-1]:
                kinds[op] = kinds.get(op, 0) + 1
            on_file = [len([1 for op, path, _ in c if path.endswith(".wav")]) for c in counted]
            out.append(Figure("3.8", f"{label}: calls the share answered, click -> first sound", "calls", "",
                              [len(c) for c in counted], True,
                              f"on the track's file {median(on_file):g}; last run: "
                              + ", ".join(f"{op} {n}" for op, n in sorted(kinds.items())), info=True))
        if play_latency_ms is None:
            raise RuntimeError("3.2 not measured")
        out += _figures(label, runs, find_ms, "<= 100 ms + 3.2 first", 100 + play_latency_ms)
    except Exception as e:
        out.append(failed("3.8", label, "ms", "<= 100 ms + 3.2 first", f"not measured: {e}"))
    finally:
        if share:
            share.stop()
    return out
