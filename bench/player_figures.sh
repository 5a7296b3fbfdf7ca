# Player figures for bench/run (sourced): gap, latency, CPU, memory, fidelity.
# Uses $B, $work, $REPEATS, row() and stats() from bench/run.

wavgen() {  # wavgen PATH RATE CHANNELS BITS SECONDS [sparse]
  python3 - "$@" <<'PY'
import math, struct, sys
path, rate, ch, bits, secs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
sparse = len(sys.argv) > 6
n = int(rate * secs); bps = bits // 8; size = n * ch * bps
fmt = struct.pack("<HHIIHH", 1, ch, rate, rate * ch * bps, ch * bps, bits)
head = b"RIFF" + struct.pack("<I", 36 + size) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", size)
with open(path, "wb") as f:
    f.write(head)
    if sparse:
        f.truncate(len(head) + size)  # an hour of silence without writing it
    else:
        for i in range(0, n, 4096):
            m = min(4096, n - i)
            vals = [int((2 ** (bits - 1) - 1) * 0.3 * math.sin((i + k) * 0.031 * (c + 1))) for k in range(m) for c in range(ch)]
            f.write(b"".join(v.to_bytes(bps, "little", signed=True) for v in vals))
PY
}

# 3. Gap at a natural track change.
gaps=$(for r in $(seq "$REPEATS"); do
  rm -f "$work/gap.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/gap.raw" "$B/bench_player" gap-same "$work/gap.raw" 2>/dev/null | awk '{print $2}'
done | stats)
read -r gmed gmin gmax <<< "$gaps"
row "3 gap, same format (frames)" "$gmed" "$gmin-$gmax" "0 samples" "44.1 kHz stereo to 44.1 kHz stereo, disk driver"
gaps=$(for r in $(seq "$REPEATS"); do
  SDL_AUDIODRIVER=dummy "$B/bench_player" gap-diff 2>/dev/null | awk '{print $2}'
done | stats)
read -r gmed gmin gmax <<< "$gaps"
row "3 gap, other format (ms)" "$gmed" "$gmin-$gmax" "< 50 ms" "44.1 kHz stereo to 48 kHz mono, dummy driver"

# 4. Latency from the click to the first sample handed to the device.
SDL_AUDIODRIVER=dummy "$B/bench_player" latency $((REPEATS * 3)) 2>/dev/null > "$work/latency.txt"
period=$(awk '/^period_ms/ {print $2}' "$work/latency.txt")
for kind in play seek; do
  read -r lmed lmin lmax <<< "$(awk "/^latency_${kind}_ms/ {print \$2}" "$work/latency.txt" | stats)"
  row "4 latency, $kind click (ms)" "$lmed" "$lmin-$lmax" "< 1 period" "period $period ms (512 frames at 44.1 kHz)"
done

# 6. CPU while playing 20 s, paced in real time.
wavgen "$work/cpu.wav" 44100 2 16 22
cpu() {  # user + system seconds of a command, to the microsecond
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{r.ru_utime + r.ru_stime:.4f}")' "$@"
}
cpu_runs=${CPU_REPEATS:-3}
read -r pmed pmin pmax <<< "$(for r in $(seq "$cpu_runs"); do SDL_AUDIODRIVER=dummy cpu "$B/bench_player" play "$work/cpu.wav" 20; done | stats)"
read -r mmed _ _ <<< "$(for r in $(seq "$cpu_runs"); do cpu mpv --no-config --no-video --ao=null --really-quiet --end=20 "$work/cpu.wav"; done | stats)"
read -r fmed _ _ <<< "$(for r in $(seq "$cpu_runs"); do SDL_AUDIODRIVER=dummy cpu "$B/bench_floor" "$work/cpu.wav" 20; done | stats)"
row "6 CPU, 20 s of 44.1 kHz 16-bit (s)" "$pmed" "$pmin-$pmax" "<= mpv/2, <= 1.5 x floor" "mpv $mmed s; floor $fmed s"

# 7. Peak memory while playing an hour against ten seconds.
wavgen "$work/hour.wav" 44100 2 16 3600 sparse
wavgen "$work/ten.wav" 44100 2 16 10
rss() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
read -r hmed hmin hmax <<< "$(for r in $(seq "$REPEATS"); do SDL_AUDIODRIVER=dummy rss "$B/bench_player" play "$work/hour.wav" 3; done | stats)"
read -r tmed _ _ <<< "$(for r in $(seq "$REPEATS"); do SDL_AUDIODRIVER=dummy rss "$B/bench_player" play "$work/ten.wav" 3; done | stats)"
read -r vmed _ _ <<< "$(for r in $(seq "$REPEATS"); do rss mpv --no-config --no-video --ao=null --really-quiet --end=3 "$work/hour.wav"; done | stats)"
row "7 peak RSS, one-hour WAV (KB)" "$hmed" "$hmin-$hmax" "<= 10 s + 10 MB, < mpv" "10 s file $tmed KB; mpv $vmed KB"

# 8. Fidelity: captured samples against the file's.
for bits in 16 24; do
  rate=$([ "$bits" = 16 ] && echo 44100 || echo 48000)
  wavgen "$work/fid$bits.wav" "$rate" 2 "$bits" 2
  rm -f "$work/fid.raw"
  out=$(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/fid.raw" "$B/bench_player" fidelity "$work/fid$bits.wav" "$work/fid.raw" 2>/dev/null)
  row "8 fidelity, ${bits}-bit (differing)" "$(echo "$out" | awk '{print $2}')" "-" "0" "of $(echo "$out" | awk '{print $4}') samples, ${rate} Hz stereo"
done
