"""Fixtures whose frames say who they are, and the reading of a capture made of them.

Tracks at the sink's own format (44.1 kHz 16-bit stereo) carry their track number and each
frame's index: left = 1000 + index mod 30000, right = -(1000 + 100 * track + index div 30000).
They reach the capture bit for bit, so a gap, a lost frame or an overlap shows to the frame.
A track in another format (48 kHz mono) is resampled on its way, so it carries a level
instead: a constant 8000 + 2000 * track on the one channel, which survives resampling; it is
told apart by equal channels and found by its place between its neighbours. Its
length heard and the silence around it are measured; frame indices are not."""

import struct

import numpy as np

SILENCE = 200  # |sample| below this on both channels is silence


def wav_bytes(rate, channels, samples):
    data = samples.astype("<i2").tobytes()
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", len(data)) + data)


def indexed_track(path, track, frames):
    """44.1 kHz stereo, every frame carrying (track, index)."""
    i = np.arange(frames, dtype=np.int64)
    left = 1000 + i % 30000
    right = -(1000 + 100 * track + (i // 30000) % 100)
    with open(path, "wb") as f:
        f.write(wav_bytes(44100, 2, np.stack([left, right], axis=1)))


def level_track(path, track, frames, rate=48000):
    """Mono at `rate`, one constant level per track."""
    with open(path, "wb") as f:
        f.write(wav_bytes(rate, 1, np.full(frames, 8000 + 2000 * track, dtype=np.int64)))


def decode(frames):
    """Per captured frame: kind (0 silence, 1 indexed, 2 level, 3 other), track and index
    (indexed frames only)."""
    left, right = frames[:, 0], frames[:, 1]
    kind = np.full(len(frames), 3, dtype=np.int8)
    quiet = (np.abs(left) < SILENCE) & (np.abs(right) < SILENCE)
    indexed = (right <= -1000) & (left >= 1000) & (left < 31000)
    level = (left >= 4000) & (right >= 4000) & (np.abs(left - right) < 200)
    kind[quiet] = 0
    kind[indexed] = 1
    kind[level] = 2
    code = -right - 1000
    track = np.where(indexed, code // 100, -1).astype(np.int64)
    index = np.where(indexed, (left - 1000) + 30000 * (code % 100), -1)
    return kind, track, index


def changes(capture, plan):
    """Reads a capture of the tracks of `plan` played in order.

    plan: list of (kind, track, frames at the sink's rate) with kind "indexed" or "level".
    Returns one dict per change from plan[k] to plan[k+1]: silence (frames of silence between the
    two), lost (frames of the two tracks missing, or doubled, at that change), first (capture frame where the
    second track starts), and None where a track was not heard at all."""
    kind, track, index = decode(capture)
    spans = []
    for want_kind, number, _ in plan:
        where = np.nonzero((kind == 1) & (track == number))[0] if want_kind == "indexed" else []
        spans.append((int(where[0]), int(where[-1])) if len(where) else None)
    # A level track is found by its place: between its neighbours, whatever gain the way gave it
    # (a mono track may come out 3 dB down on each channel).
    for k, (want_kind, _, _) in enumerate(plan):
        if want_kind != "level":
            continue
        lo = spans[k - 1][1] + 1 if k > 0 and spans[k - 1] else 0
        hi = spans[k + 1][0] if k + 1 < len(plan) and spans[k + 1] else len(kind)
        where = lo + np.nonzero(kind[lo:hi] == 2)[0]
        spans[k] = (int(where[0]), int(where[-1])) if len(where) else None
    result = []
    for k in range(len(plan) - 1):
        a, b = spans[k], spans[k + 1]
        if a is None or b is None:
            result.append(None)
            continue
        between = kind[a[1] + 1 : b[0]]
        silence = int(np.count_nonzero(between == 0))
        lost = 0
        if plan[k][0] == "indexed":  # the tail of the first track, to the frame
            lost += plan[k][2] - 1 - int(index[a[1]])
        if plan[k + 1][0] == "indexed":  # the head of the second track, to the frame
            lost += int(index[b[0]])
        result.append({"silence": silence, "lost": lost, "first": b[0]})
    # A resampled track: its length heard, edges included, against its length at the sink's rate.
    for k, (want_kind, _, length) in enumerate(plan):
        if want_kind == "level" and spans[k] is not None and 0 < k < len(plan) - 1 and spans[k + 1]:
            prev_end, next_start = spans[k - 1][1] if spans[k - 1] else None, spans[k + 1][0]
            if prev_end is None:
                continue
            inner = kind[prev_end + 1 : next_start]
            heard = int(np.count_nonzero(inner != 0))
            short = int(round(length)) - heard
            if abs(short) > 2:  # the resampler's rounding at the two edges; more is lost or doubled
                result[k]["lost"] += abs(short)
    return result


def dropouts(capture, plan):
    """(silence, lost) inside indexed tracks: a dropout mid-track, a skip or a repeat."""
    kind, track, index = decode(capture)
    silence = lost = 0
    for want_kind, number, _ in plan:
        if want_kind != "indexed":
            continue
        where = np.nonzero((kind == 1) & (track == number))[0]
        if len(where) < 2:
            continue
        silence += int(np.count_nonzero(kind[where[0] : where[-1] + 1] == 0))
        jumps = np.diff(index[where])
        lost += int(np.sum(np.abs(jumps[jumps != 1] - 1)))
    return silence, lost
