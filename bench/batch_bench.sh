#!/usr/bin/env bash
# A folder job against oggenc: 20 generated WAV files (mono and stereo, 8 and 16 bits, 5 to
# 30 seconds) converted by velmorandquist-cli and by oggenc at the same quality, alternating,
# several rounds, each tool over its own copy of the folder in one run; prints the median wall
# and CPU times, their ratios, and our peak memory. Our worker runs at nice 19, as the window
# wants it; on a busy machine that alone costs wall time, so oggenc is also timed at nice 19.
# Usage: bench/batch_bench.sh [BUILD_DIR] [QUALITY]   (QUALITY one of 0.1 ... 1.0, default 0.5;
# ROUNDS=N for another number of rounds, default 5)
set -euo pipefail

build="${1:-build}"
quality="${2:-0.5}"
rounds="${ROUNDS:-5}"
cli="$build/bin/velmorandquist-cli"

for tool in "$cli" oggenc /usr/bin/time; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "batch_bench: $tool is missing (build first; oggenc comes with vorbis-tools)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ours" "$work/peer" "$work/peer19"

# shellcheck source=bench/make_wav.sh
source "$(dirname "$0")/make_wav.sh"

largest=0
for i in $(seq 0 19); do
  channels=$((1 + i % 2))
  bits=$(((i / 2) % 2 == 0 ? 16 : 8))
  seconds=$((5 + (i * 11) % 26))
  name=$(printf 'take_%02d.wav' "$i")
  make_wav "$work/ours/$name" "$channels" "$bits" "$seconds"
  cp "$work/ours/$name" "$work/peer/$name"
  cp "$work/ours/$name" "$work/peer19/$name"
  size=$(stat -c %s "$work/ours/$name")
  ((size > largest)) && largest=$size
done

wav_mib=$(du -sm --apparent-size "$work/ours" | awk '{ print $1 }')
peer_quality=$(awk -v q="$quality" 'BEGIN { printf "%g", q * 10 }')
declare -A wall cpu
peak_kib=0

# Runs one contestant over its folder; appends its wall and CPU seconds (user + system).
measure() {
  local who=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.$who" "$@" >"$work/out.$who" </dev/null
  read -r w u s m <"$work/time.$who"
  wall[$who]+="$w "
  cpu[$who]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') "
  if [ "$who" = ours ] && ((m > peak_kib)); then peak_kib=$m; fi
}

run_ours() { measure ours "$cli" --quality "$quality" --existing overwrite "$work/ours"; }
run_peer() { measure peer oggenc -Q -q "$peer_quality" "$work"/peer/*.wav; }
run_peer19() { measure peer19 nice -n 19 oggenc -Q -q "$peer_quality" "$work"/peer19/*.wav; }

for ((round = 0; round < rounds; round++)); do
  rm -f "$work"/ours/*.ogg "$work"/peer/*.ogg "$work"/peer19/*.ogg
  # Alternate who goes first, so that neither always gets the warmer machine.
  if ((round % 2 == 0)); then
    run_ours; run_peer; run_peer19
  else
    run_peer19; run_peer; run_ours
  fi
done

if [ "$(ls "$work"/ours/*.ogg | wc -l)" -ne 20 ]; then
  echo "batch_bench: velmorandquist-cli did not write 20 files" >&2
  cat "$work/out.ours" >&2
  exit 1
fi

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() {
  printf '  %-20s %8.3f %8.3f\n' "$1" "$(median "${wall[$2]}")" "$(median "${cpu[$2]}")"
}
ratio() {
  awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.3f", a / b }'
}

echo "batch: 20 WAV files, $wav_mib MiB of WAV, quality $quality" \
  "(oggenc -q $peer_quality), $rounds rounds"
echo "  median seconds        wall      cpu"
row velmorandquist-cli ours
row oggenc peer
row "oggenc at nice 19" peer19
echo "  ratio ours/oggenc   wall $(ratio "${wall[ours]}" "${wall[peer]}")" \
  "  cpu $(ratio "${cpu[ours]}" "${cpu[peer]}")" \
  "  wall at equal priority $(ratio "${wall[ours]}" "${wall[peer19]}")   (target <= 1.02)"
awk -v p="$peak_kib" -v l="$largest" 'BEGIN {
  printf "  peak memory %.1f MiB (target <= largest WAV %.1f MiB + 16 MiB = %.1f MiB)\n",
         p / 1024, l / 1048576, l / 1048576 + 16 }'
