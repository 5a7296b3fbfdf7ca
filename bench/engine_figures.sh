# Figures of 3.9 below the window: shuffle choice at n = 100,000 on the library (bench_library)
# and sample fidelity at the file's own rate (bench_player on SDL's disk driver). Sourced by
# bench/run; uses $build, $B, $work and $REPEATS, prints FIGURE lines.

figure() {  # figure ID VALUE UNIT OP LIMIT
  local verdict
  verdict=$(awk -v v="$2" -v l="$5" -v op="$4" 'BEGIN {
    ok = (op == "<") ? v < l : (op == "<=") ? v <= l : (op == "==") ? v == l : 0; print ok ? "PASS" : "FAIL" }')
  echo "FIGURE $1 $2 $3 target $4 $5 $verdict"
}

# Shuffle: 10 folders of 10,000 names in a fresh library.
s="$work/shuffle"
mkdir -p "$s"
"$build/makedb" "$s/data.mdb" > /dev/null
for i in $(seq 0 9); do
  mkdir "$s/f$i"
  (cd "$s/f$i" && seq -f "track %06g.wav" 1 10000 | tr '\n' '\0' | xargs -0 touch)
done
while read -r name med _ _; do
  case $name in
    shuffle_full) figure "3.9-$name" "$med" ms "<" 300 ;;
    shuffle_*) figure "3.9-$name" "$med" ms "<" 1 ;;
    written_*) echo "[bench] 3.9 ${name#written_}: its history write after the track started $med ms (not waited for)" >&2 ;;
  esac
done < <("$B/bench_library" shuffle "$s" "$((REPEATS * 4))")

# Fidelity: the samples SDL's disk driver receives against the file's own, 16 and 24 bits.
for bits in 16 24; do
  rate=$([ "$bits" = 16 ] && echo 44100 || echo 48000)
  /usr/bin/python3 - "$work/fid$bits.wav" "$rate" "$bits" <<'PY'
import math, struct, sys
path, rate, bits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
n, ch, bps = rate * 2, 2, bits // 8
size = n * ch * bps
fmt = struct.pack("<HHIIHH", 1, ch, rate, rate * ch * bps, ch * bps, bits)
with open(path, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + size) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", size))
    f.write(b"".join(int((2 ** (bits - 1) - 1) * 0.3 * math.sin(i * 0.031 * (c + 1))).to_bytes(bps, "little", signed=True)
                     for i in range(n) for c in range(ch)))
PY
  rm -f "$work/fid.raw"
  out=$(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/fid.raw" "$B/bench_player" fidelity "$work/fid$bits.wav" "$work/fid.raw" 2>/dev/null || true)
  grep '^FIGURE ' <<< "$out" || echo "FIGURE 3.9-fidelity-${bits}bit - - target - - FAIL (bench_player reported nothing)"
done

# Seeks in a one-hour GSM 6.10 file: their processor time below the player, and on SDL's dummy
# driver what they add to a start at a point over PCM (main.py measures them heard on the run's
# sound server).
out=$(MELOVA_AUDIO_OUTPUT=sdl SDL_AUDIODRIVER=dummy "$B/bench_seek" "$REPEATS" relative 2>/dev/null || true)
seeks=$(grep '^FIGURE ' <<< "$out" | sed 's/^FIGURE 3.9-gsm-seek-heard/&-on-dummy/' || true)
echo "${seeks:-FIGURE 3.9-gsm-seek - - target - - FAIL (bench_seek reported nothing)}"

# Memory at rates no device takes (converted to the output's rate): a short file at 1, 2, 10 and
# 100 Hz played to its end, against one at 44.1 kHz, each in a process of its own.
peak() { MELOVA_AUDIO_OUTPUT=sdl SDL_AUDIODRIVER=dummy "$B/bench_low_rate" "$1" 2>/dev/null | awk '/^PEAK_KB/ {print $2}'; }
base=$(peak 44100 || true)
for rate in 1 2 10 100; do
  kb=$(peak "$rate" || true)
  if [ -n "$base" ] && [ -n "$kb" ]; then
    figure "3.9-memory-at-${rate}-hz-beyond-44.1-khz" "$(awk -v a="$kb" -v b="$base" 'BEGIN { printf "%.1f", (a - b) / 1024 }')" MB "<" 5
  else
    echo "FIGURE 3.9-memory-at-${rate}-hz - - target - - FAIL (bench_low_rate reported nothing)"
  fi
done
