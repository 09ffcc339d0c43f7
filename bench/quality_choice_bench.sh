#!/usr/bin/env bash
# The Compare dialog's wait between a quality chosen and B ready to be heard, for a generated
# 3-minute 16-bit stereo 44.1 kHz WAV, beside oggenc encoding the same WAV to a file at that
# quality (median wall times of RUNS runs, alternating, and the median of each run's ratio).
# Ours is timed inside the program from the source in memory, as the dialog holds it, to the
# decoded sound in the voice format; oggenc's time is its whole run.
# Last, the time from a key to the heard switch, on SDL's disk driver (see quality_choice_bench).
# Usage: bash bench/quality_choice_bench.sh BUILD_DIR   (RUNS=N, default 5)
set -euo pipefail

build="${1:-build}"
runs="${RUNS:-5}"
bench="$build/bench/quality_choice_bench"
encode="$build/bench/encode_bench"
for program in "$bench" "$encode"; do
  if [ ! -x "$program" ]; then
    echo "no $program: build first (make bench does)" >&2
    exit 1
  fi
done
if ! command -v oggenc >/dev/null; then
  echo "oggenc is missing: install vorbis-tools (scripts/install_deps.sh)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$encode" make-wav "$work/three.wav" 180

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for quality in 0.1 0.5 1.0; do
  # oggenc takes the quality times ten.
  q10=$(awk -v q="$quality" 'BEGIN { printf "%g", q * 10 }')
  ours=() peer=() paired=()
  for run in $(seq 1 "$runs"); do
    order="ours peer"
    [ $((run % 2)) -eq 0 ] && order="peer ours"
    for who in $order; do
      if [ "$who" = ours ]; then
        ours+=("$("$bench" "$work/three.wav" "$quality")")
      else
        report=$( { TIMEFORMAT='%R'; time oggenc -Q -q "$q10" -o "$work/peer.ogg" "$work/three.wav"; } 2>&1 )
        peer+=("$report")
      fi
    done
    paired+=("$(awk -v o="${ours[-1]}" -v p="${peer[-1]}" 'BEGIN { print o / p }')")
  done
  awk -v q="$quality" -v o="$(median "${ours[@]}")" -v p="$(median "${peer[@]}")" \
    -v r="$(median "${paired[@]}")" -v n="$runs" \
    'BEGIN { printf "quality %s, 3-minute WAV: chosen to heard %.3f s, oggenc %.3f s, ratio %.3f, paired %.3f (%d runs)\n", q, o, p, o / p, r, n }'
done

# From a key to the switch heard, on the same WAV.
read -r median largest < <("$bench" switch "$work/three.wav" 40)
echo "key to heard switch (disk driver, 40 keys): median $median ms, largest $largest ms"
